#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) and the
// digest text of a representation.
//
// Decoding is lenient the way the stored data needs it: a byte outside the
// alphabet counts as "A" (value 0), and a text whose length is not a multiple
// of four is decoded as far as its characters carry whole bytes. Error lines
// go to standard output and begin with "ERROR:".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Newly malloc'd NUL-terminated text (free it); *outLength is its length
// without the NUL. NULL when the memory cannot be had.
char* base64(const void* bytes, int length, int* outLength);

// Newly malloc'd bytes without terminator (free it); *outLength is their
// count. NULL, with *outLength 0, for a text of one character or none.
unsigned char* unbase64(const char* text, int length, int* outLength);

std::string Base64EncodeString(const std::string& bytes);
std::string Base64DecodeString(const std::string& text);
std::string Base64EncodeBytes(const void* bytes, std::size_t size);
std::string Base64EncodeBytes(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> Base64DecodeBytes(const std::string& text);

// Decodes into out only when the text decodes to exactly expected bytes
// (fixed-size keys and signatures); otherwise out is left untouched.
bool Base64DecodeExact(const std::string& text, std::uint8_t* out, std::size_t expected);

// Base64 of the unkeyed 64-byte BLAKE2b digest of text: 88 characters.
std::string hashRepresentation(const std::string& text);
