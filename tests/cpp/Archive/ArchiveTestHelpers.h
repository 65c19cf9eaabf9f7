#pragma once
// Small conversions shared by the archive tests.
#include <zlib.h>

#include <string>

#include "Archive/ArchiveTypes.h"

namespace archive_test {

inline ArchiveFileKey Key(const std::string& block, const std::string& id) { return {block, id, ""}; }

inline ArchiveDataBuffer Buffer(const std::string& bytes, const std::string& name = "") {
    ArchiveDataBuffer buffer(bytes.data(), bytes.size());
    buffer.SetName(name);
    return buffer;
}

inline std::string Text(const ArchiveDataBuffer& buffer) {
    return buffer.Size() == 0 ? std::string()
                              : std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

// Bytes that differ from one position to the next, seeded.
inline std::string Pattern(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
    return s;
}

// A method-3 member as zlib's own compress makes it.
inline std::string Zlib(const std::string& text) {
    uLongf length = compressBound(text.size());
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(length);
    return out;
}

}  // namespace archive_test
