#pragma once
// Little-endian fields and checked stream reads and writes, shared by the
// archive engine's files.
#include <bit>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Util/ArchiveDataBuffer.h"

namespace archive_io {

inline constexpr uint32_t kMethodFastLz = 2;
inline constexpr uint32_t kMethodZlib = 3;

inline void AppendU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

inline void AppendU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// One load on little-endian hosts; the table walk of every read does many.
template <typename T>
T LoadLittleEndian(const char* p) {
    T value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, sizeof value);
    } else {
        for (size_t i = sizeof value; i-- > 0;) {
            value = static_cast<T>((value << 8) | static_cast<uint8_t>(p[i]));
        }
    }
    return value;
}

inline uint32_t LoadU32(const char* p) { return LoadLittleEndian<uint32_t>(p); }
inline uint64_t LoadU64(const char* p) { return LoadLittleEndian<uint64_t>(p); }

// A name is taken up to its first zero byte.
inline std::string_view CutAtZero(const char* p, size_t length) {
    const void* zero = std::memchr(p, 0, length);
    return {p, zero == nullptr ? length : static_cast<size_t>(static_cast<const char*>(zero) - p)};
}

// offset + length lies within [0, limit], without overflowing.
inline bool RangeFits(uint64_t offset, uint64_t length, uint64_t limit) {
    return offset <= limit && length <= limit - offset;
}

// Whether no two of the (offset, length) ranges share a byte; empty ones
// share none. Ranges in ascending order are checked without a copy.
bool RangesApart(const std::vector<std::pair<uint64_t, uint64_t>>& ranges);

bool ReadAt(std::istream& in, uint64_t offset, char* destination, uint64_t length);

// A table read whole, in memory that is not first cleared; nothing when the
// memory cannot be had or the bytes cannot be read.
std::unique_ptr<char[]> ReadTable(std::istream& in, uint64_t offset, uint64_t length);

std::optional<uint64_t> StreamSize(std::istream& in);

// The descriptor under a file stream; nothing for a stream of another kind
// (in memory, or over a buffer other than a file's).
std::optional<int> StreamDescriptor(std::ios& stream);

// Copies length bytes at offset of in to where out stands, in the kernel,
// when both are file streams; nothing when they are not, and the caller then
// copies through the streams.
std::optional<bool> CopyBetweenFileStreams(std::istream& in, std::ostream& out, uint64_t offset, uint64_t length);

bool WriteAll(std::ostream& out, const char* bytes, uint64_t length);
bool WriteAll(std::ostream& out, const std::string& bytes);
bool WriteAll(std::ostream& out, const ArchiveDataBuffer& buffer);

}  // namespace archive_io
