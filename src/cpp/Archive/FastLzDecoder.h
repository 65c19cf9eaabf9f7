#pragma once
// Decoder for FastLZ blocks (levels 1 and 2), the storage of archive members
// with method 2. Only decoding is needed: the program never writes method 2.
#include <cstddef>
#include <cstdint>

// Decodes one block into output[0, capacity). Answers the number of bytes
// written, or 0 when the block is empty, of an unknown level, truncated inside
// an instruction, refers to bytes before the start of the output, or would
// need more than `capacity` bytes. Never reads or writes out of bounds.
size_t FastLzDecode(const uint8_t* input, size_t length, uint8_t* output, size_t capacity);
