#pragma once
// A self-contained block compressor of the LZ77 family: one memory block in,
// one memory block out. A compressed block is a variable-length header with
// the uncompressed length, then literal runs and back-references, then four
// zero bytes. The functions keep no state between calls.
#include <cstddef>

// Worst-case compressed size of a block of `uncompressedLength` bytes, or 0
// when the block is too long to be compressed.
size_t pithy_CompressedLengthBound(size_t uncompressedLength);

// Compresses `uncompressed` into `compressedOut` and returns the compressed
// length; 0 when the input is empty or too long, when compressedOutLength is
// below pithy_CompressedLengthBound(uncompressedLength), or when memory runs
// out. compressionLevel 0 (fastest) to 9 (smallest); others are clamped.
size_t pithy_Compress(const char* uncompressed, size_t uncompressedLength, char* compressedOut,
                      size_t compressedOutLength, int compressionLevel);

// Reads the uncompressed length from a block's header; false when the header
// is cut short or invalid.
bool pithy_ReadUncompressedLength(const char* compressed, size_t compressedLength, size_t& uncompressedLength);

// Decompresses a block into `decompressedOut`; 1 when exactly the header's
// number of bytes was produced, else 0 (the output then holds undefined
// bytes). Safe on any input: nothing outside the given buffers is touched.
int pithy_Decompress(const char* compressed, size_t compressedLength, char* decompressedOut,
                     size_t decompressedOutLength);
