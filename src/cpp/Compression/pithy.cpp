#include "Compression/pithy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Every copy offset is below this.
constexpr size_t kBlockSize = size_t{1} << 20;
// Longest input whose size bound still fits in 32 bits.
constexpr size_t kMaxInputLength = 0xDB6DB6BE;
// A candidate this far back or farther is not used.
constexpr size_t kMaxMatchDistance = 0xFFFFE;
static_assert(kMaxMatchDistance < kBlockSize);
constexpr uint32_t kHashMultiplier = 0x1E35A7BD;
// Shorter inputs are stored as one literal.
constexpr size_t kMinSearchLength = 15;
// Tables up to this many entries live on the stack.
constexpr size_t kStackTableEntries = 16384;
// Copies at this offset or farther cost 4 bytes (tag and 3 offset bytes).
constexpr size_t kFarOffset = 65536;
constexpr size_t kMaxHeaderLength = 5;
constexpr size_t kMaxLiteralTagLength = 5;
constexpr size_t kTrailerLength = 4;

// Checks of the compressor's own invariants; no input can reach them. The
// message goes straight to standard error, not through the log, so that no
// installed sink swallows it before the abort.
#define PITHY_CHECK(condition)                                                                       \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "%s / %s @ %ld: Invalid parameter not satisfying: %s\n", __FILE__, \
                         __func__, static_cast<long>(__LINE__), #condition);                         \
            std::abort();                                                                            \
        }                                                                                            \
    } while (false)

// --- little-endian loads and unaligned copies --------------------------------

template <typename T>
inline T LoadLittleEndian(const uint8_t* p) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(T) == 8) {
            v = __builtin_bswap64(v);
        } else {
            v = __builtin_bswap32(v);
        }
    }
    return v;
}

inline uint32_t Load32(const uint8_t* p) {
    return LoadLittleEndian<uint32_t>(p);
}

inline uint64_t Load64(const uint8_t* p) {
    return LoadLittleEndian<uint64_t>(p);
}

// Reads `count` (0 to 4) bytes, little-endian; the caller has checked they exist.
inline uint32_t LoadBytes(const uint8_t* p, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < count; ++i) {
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return v;
}

// Moves 16 bytes through a register, so that source and destination may overlap.
inline void Copy16(uint8_t* dst, const uint8_t* src) {
    uint8_t chunk[16];
    std::memcpy(chunk, src, 16);
    std::memcpy(dst, chunk, 16);
}

// --- compressor ---------------------------------------------------------------

inline size_t Room(const uint8_t* op, const uint8_t* end) {
    return static_cast<size_t>(end - op);
}

inline uint32_t Hash(uint32_t v, int shift) {
    return (v * kHashMultiplier) >> shift;
}

// Number of equal bytes at a and b, b not reading past bEnd (a lies before b).
inline size_t MatchLength(const uint8_t* a, const uint8_t* b, const uint8_t* bEnd) {
    size_t matched = 0;
    const size_t available = static_cast<size_t>(bEnd - b);
    while (matched + 8 <= available) {
        const uint64_t diff = Load64(a + matched) ^ Load64(b + matched);
        if (diff != 0) {
            return matched + (static_cast<size_t>(std::countr_zero(diff)) >> 3);
        }
        matched += 8;
    }
    while (matched < available && a[matched] == b[matched]) {
        ++matched;
    }
    return matched;
}

inline uint8_t* WriteVarint(uint8_t* op, uint32_t value) {
    while (value >= 0x80) {
        *op++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *op++ = static_cast<uint8_t>(value);
    return op;
}

// A literal run of `length` bytes. With `overrun` the bytes are moved in
// 16-byte steps; the caller guarantees 15 readable bytes past the literal and
// the size bound guarantees the room.
inline uint8_t* pithy_EmitLiteral(uint8_t* op, const uint8_t* literal, size_t length, bool overrun) {
    const size_t n = length - 1;
    if (n < 60) {
        *op++ = static_cast<uint8_t>(n << 2);
    } else {
        const size_t count = n < (1u << 8) ? 1 : n < (1u << 16) ? 2 : n < (1u << 24) ? 3 : 4;
        *op++ = static_cast<uint8_t>(0xF0 + ((count - 1) << 2));
        for (size_t i = 0; i < count; ++i) {
            *op++ = static_cast<uint8_t>(n >> (8 * i));
        }
    }
    if (overrun) {
        for (size_t i = 0; i < length; i += 16) {
            Copy16(op + i, literal + i);
        }
    } else {
        std::memcpy(op, literal, length);
    }
    return op + length;
}

inline uint8_t* WriteOffset(uint8_t* op, size_t offset, bool far) {
    *op++ = static_cast<uint8_t>(offset);
    *op++ = static_cast<uint8_t>(offset >> 8);
    if (far) {
        *op++ = static_cast<uint8_t>(offset >> 16);
    }
    return op;
}

// One copy element of 63 to 65535 bytes.
inline uint8_t* pithy_EmitCopyGreaterThan63(uint8_t* op, size_t offset, size_t length) {
    const bool far = offset >= kFarOffset;
    if (length <= 318) {
        *op++ = far ? 0xFB : 0xFA;
        op = WriteOffset(op, offset, far);
        *op++ = static_cast<uint8_t>(length - 63);
    } else {
        *op++ = far ? 0xFF : 0xFE;
        op = WriteOffset(op, offset, far);
        *op++ = static_cast<uint8_t>(length);
        *op++ = static_cast<uint8_t>(length >> 8);
    }
    return op;
}

// One copy element of 4 to 62 bytes, in its shortest form.
inline uint8_t* pithy_EmitCopyLessThan63(uint8_t* op, size_t offset, size_t length) {
    if (length <= 11 && offset < 2048) {
        *op++ = static_cast<uint8_t>(1 | ((length - 4) << 2) | ((offset >> 8) << 5));
        *op++ = static_cast<uint8_t>(offset);
        return op;
    }
    const bool far = offset >= kFarOffset;
    *op++ = static_cast<uint8_t>((far ? 3 : 2) | ((length - 1) << 2));
    return WriteOffset(op, offset, far);
}

// A match of any length of at least 4, split into elements of 4 to 65535 bytes.
inline uint8_t* pithy_EmitCopy(uint8_t* op, size_t offset, size_t length) {
    while (length > 62) {
        size_t chunk = std::min<size_t>(length, 65535);
        if (length - chunk < 4 && length != chunk) {
            // 65536 to 65538 bytes: leave a remainder that a short element can hold.
            chunk = length - 4;
        }
        op = pithy_EmitCopyGreaterThan63(op, offset, chunk);
        length -= chunk;
    }
    if (length >= 4) {
        op = pithy_EmitCopyLessThan63(op, offset, length);
    }
    return op;
}

// Whether `candidate` starts a usable match for `ip`, whose first 4 bytes are
// `bytes`; sets its length. A 4-byte match at a far offset is refused: with a
// 1-byte literal before it, it would grow 5 input bytes to 6 and break the
// size bound.
inline bool AcceptMatch(const uint8_t* ip, uint32_t bytes, const uint8_t* candidate, const uint8_t* end,
                        size_t& length) {
    const size_t offset = static_cast<size_t>(ip - candidate);
    if (Load32(candidate) != bytes || offset >= kMaxMatchDistance) {
        return false;
    }
    length = 4 + MatchLength(candidate + 4, ip + 4, end);
    return length > 4 || offset < kFarOffset;
}

// Writes the elements of the input from `base` to `end` and returns the new
// output position. kLevel is the level (only its thresholds matter), so that
// the positions entered after a match are fixed at compile time.
template <int kLevel>
uint8_t* CompressElements(const uint8_t* const base, const uint8_t* const end, uint32_t* const table,
                          const int shift, uint8_t* op, uint8_t* const outBound) {
    const auto position = [base](const uint8_t* p) { return static_cast<uint32_t>(p - base); };
    const auto insert = [&](const uint8_t* p, uint32_t bytes) { table[Hash(bytes, shift)] = position(p); };
    const uint8_t* nextEmit = base;

    if (end - base >= static_cast<ptrdiff_t>(kMinSearchLength)) {
        const uint8_t* const limit = end - kMinSearchLength;
        const uint8_t* ip = base + 1;
        uint64_t skip = 32;
        for (;;) {
            // Search: the step grows while nothing matches and decays after a match.
            skip = 32 + ((skip * 184 - 5888) >> 8);
            const uint8_t* next;
            if (limit - ip < static_cast<ptrdiff_t>(skip >> 5)) {
                goto emitRemainder;
            }
            next = ip + (skip >> 5);
            skip += ((skip * 7) >> 11) + 1;
            uint32_t bytes = Load32(ip);
            uint32_t h = Hash(bytes, shift);
            const uint8_t* candidate;
            size_t length;
            for (;;) {
                // The next position is hashed before this one is tested, so
                // that the two overlap.
                const uint32_t nextBytes = Load32(next);
                candidate = base + table[h];
                table[h] = position(ip);
                if (AcceptMatch(ip, bytes, candidate, end, length)) {
                    break;
                }
                ip = next;
                bytes = nextBytes;
                h = Hash(bytes, shift);
                if (limit - ip < static_cast<ptrdiff_t>(skip >> 5)) {
                    goto emitRemainder;
                }
                next = ip + (skip >> 5);
                skip += ((skip * 7) >> 11) + 1;
            }

            // Every literal here is followed by at least 15 input bytes, so its
            // 16-byte moves stay inside the input.
            PITHY_CHECK(Room(op, outBound) >= kMaxLiteralTagLength + static_cast<size_t>(ip - nextEmit) + 16);
            op = pithy_EmitLiteral(op, nextEmit, static_cast<size_t>(ip - nextEmit), true);

            for (;;) {
                if constexpr (kLevel >= 3) {
                    const uint64_t v = Load64(ip);
                    insert(ip + 1, static_cast<uint32_t>(v >> 8));
                    if constexpr (kLevel >= 5) {
                        insert(ip + 2, static_cast<uint32_t>(v >> 16));
                    }
                }
                // No accepted match costs more bytes than it covers.
                PITHY_CHECK(Room(op, outBound) >= length);
                op = pithy_EmitCopy(op, static_cast<size_t>(ip - candidate), length);
                ip += length;
                nextEmit = ip;
                if (ip >= limit) {
                    goto emitRemainder;
                }
                const uint64_t v = Load64(ip - 3);
                if constexpr (kLevel >= 9) {
                    insert(ip - 3, static_cast<uint32_t>(v));
                }
                if constexpr (kLevel >= 7) {
                    insert(ip - 2, static_cast<uint32_t>(v >> 8));
                }
                if constexpr (kLevel >= 1) {
                    insert(ip - 1, static_cast<uint32_t>(v >> 16));
                }
                const uint32_t bytesHere = static_cast<uint32_t>(v >> 24);
                const uint32_t here = Hash(bytesHere, shift);
                candidate = base + table[here];
                table[here] = position(ip);
                if (!AcceptMatch(ip, bytesHere, candidate, end, length)) {
                    ++ip;
                    break;
                }
            }
        }
    }

emitRemainder:
    if (nextEmit < end) {
        const size_t length = static_cast<size_t>(end - nextEmit);
        PITHY_CHECK(Room(op, outBound) >= kMaxLiteralTagLength + length + kTrailerLength);
        op = pithy_EmitLiteral(op, nextEmit, length, false);
    }
    return op;
}

}  // namespace

size_t pithy_CompressedLengthBound(size_t uncompressedLength) {
    if (uncompressedLength > kMaxInputLength) {
        return 0;
    }
    return uncompressedLength + (uncompressedLength % (size_t{1} << 32)) / 6 + 32;
}

size_t pithy_Compress(const char* uncompressed, size_t uncompressedLength, char* compressedOut,
                      size_t compressedOutLength, int compressionLevel) {
    if (uncompressed == nullptr || compressedOut == nullptr || uncompressedLength == 0) {
        return 0;
    }
    const size_t bound = pithy_CompressedLengthBound(uncompressedLength);
    if (bound == 0 || compressedOutLength < bound) {
        return 0;
    }
    const int level = std::clamp(compressionLevel, 0, 9);

    size_t tableSize = 256;
    const size_t maxTableSize = size_t{4096} << (level / 2);
    while (tableSize < maxTableSize && tableSize < uncompressedLength) {
        tableSize <<= 1;
    }
    const int shift = 32 - std::countr_zero(tableSize);
    uint32_t stackTable[kStackTableEntries];
    std::unique_ptr<uint32_t[]> heapTable;
    uint32_t* table = stackTable;
    if (tableSize > kStackTableEntries) {
        heapTable.reset(new (std::nothrow) uint32_t[tableSize]);
        if (!heapTable) {
            return 0;
        }
        table = heapTable.get();
    }
    // Entries are positions from the input's start; every entry starts there.
    std::memset(table, 0, tableSize * sizeof(uint32_t));

    const auto* const base = reinterpret_cast<const uint8_t*>(uncompressed);
    const uint8_t* const end = base + uncompressedLength;
    auto* const outStart = reinterpret_cast<uint8_t*>(compressedOut);
    uint8_t* const outBound = outStart + bound;
    uint8_t* op = WriteVarint(outStart, static_cast<uint32_t>(uncompressedLength));
    switch (level) {
        case 0: op = CompressElements<0>(base, end, table, shift, op, outBound); break;
        case 1: case 2: op = CompressElements<1>(base, end, table, shift, op, outBound); break;
        case 3: case 4: op = CompressElements<3>(base, end, table, shift, op, outBound); break;
        case 5: case 6: op = CompressElements<5>(base, end, table, shift, op, outBound); break;
        case 7: case 8: op = CompressElements<7>(base, end, table, shift, op, outBound); break;
        default: op = CompressElements<9>(base, end, table, shift, op, outBound); break;
    }
    PITHY_CHECK(Room(op, outBound) >= kTrailerLength);
    std::memset(op, 0, kTrailerLength);
    op += kTrailerLength;
    return static_cast<size_t>(op - outStart);
}

// --- decompressor ---------------------------------------------------------------

namespace {

// Reads the header; sets the length and the header's size in bytes.
bool ReadHeader(const uint8_t* p, size_t available, uint32_t& length, size_t& headerLength) {
    uint32_t value = 0;
    for (size_t i = 0; i < kMaxHeaderLength; ++i) {
        if (i >= available) {
            return false;
        }
        const uint8_t byte = p[i];
        if (i == kMaxHeaderLength - 1 && byte >= 16) {
            return false;
        }
        value |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            length = value;
            headerLength = i + 1;
            return true;
        }
    }
    return false;
}

// Per tag: the length (0 when it follows in length bytes), the number of
// length bytes, and for copies the mask of the offset bytes and the offset's
// high bits. A copy has (tag & 3) offset bytes.
struct TagInfo {
    uint32_t offsetMask;
    uint16_t offsetHigh;
    uint8_t length;
    uint8_t lengthBytes;
};

constexpr std::array<TagInfo, 256> MakeTagTable() {
    std::array<TagInfo, 256> table{};
    for (unsigned tag = 0; tag < 256; ++tag) {
        TagInfo& info = table[tag];
        const unsigned upper = tag >> 2;
        info.offsetMask = (uint32_t{1} << (8 * (tag & 3))) - 1;
        switch (tag & 3) {
            case 0:  // literal; 0xF0 to 0xFC carry 1 to 4 bytes of length - 1
                if (upper < 60) {
                    info.length = static_cast<uint8_t>(upper + 1);
                } else {
                    info.lengthBytes = static_cast<uint8_t>(upper - 59);
                }
                break;
            case 1:  // short copy
                info.length = static_cast<uint8_t>((upper & 7) + 4);
                info.offsetHigh = static_cast<uint16_t>((tag >> 5) << 8);
                break;
            default:  // copy with 2 or 3 offset bytes; 0xFA/0xFB and 0xFE/0xFF carry the length
                if (upper < 62) {
                    info.length = static_cast<uint8_t>(upper + 1);
                } else if (upper == 62) {
                    info.length = 63;
                    info.lengthBytes = 1;
                } else {
                    info.lengthBytes = 2;
                }
                break;
        }
    }
    return table;
}

constexpr std::array<TagInfo, 256> kTagTable = MakeTagTable();

// Input and output room under which the decoder checks every bound: the
// longest short element (a 60-byte literal after its tag) and a 16-byte overrun.
constexpr size_t kFastSlop = 80;

// Repeats `length` bytes from `offset` back; the source may overlap the
// destination (a run). Overruns by up to 15 bytes when `overrun`.
inline void CopyBack(uint8_t* op, size_t offset, size_t length, bool overrun) {
    const uint8_t* src = op - offset;
    uint8_t* const stop = op + length;
    if (!overrun) {
        for (; op < stop; ++op, ++src) {
            *op = *src;
        }
        return;
    }
    // Widen the distance (a multiple of the offset) until 16-byte moves are whole.
    while (static_cast<size_t>(op - src) < 16 && op < stop) {
        Copy16(op, src);
        op += op - src;
    }
    for (; op < stop; op += 16, src += 16) {
        Copy16(op, src);
    }
}

}  // namespace

bool pithy_ReadUncompressedLength(const char* compressed, size_t compressedLength, size_t& uncompressedLength) {
    if (compressed == nullptr) {
        return false;
    }
    uint32_t length = 0;
    size_t headerLength = 0;
    if (!ReadHeader(reinterpret_cast<const uint8_t*>(compressed), compressedLength, length, headerLength)) {
        return false;
    }
    uncompressedLength = length;
    return true;
}

int pithy_Decompress(const char* compressed, size_t compressedLength, char* decompressedOut,
                     size_t decompressedOutLength) {
    if (compressed == nullptr) {
        return 0;
    }
    const auto* ip = reinterpret_cast<const uint8_t*>(compressed);
    const uint8_t* const ipEnd = ip + compressedLength;
    uint32_t length = 0;
    size_t headerLength = 0;
    if (!ReadHeader(ip, compressedLength, length, headerLength) || length > decompressedOutLength) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    if (decompressedOut == nullptr) {
        return 0;
    }
    ip += headerLength;
    auto* const opStart = reinterpret_cast<uint8_t*>(decompressedOut);
    uint8_t* op = opStart;
    uint8_t* const opEnd = opStart + length;

    // The block is complete as soon as the output is: the trailing zero bytes
    // (and anything after them) are never decoded.
    while (op < opEnd) {
        // Far from both ends, literals up to 60 bytes and copies up to 62 bytes
        // fit with room for 16-byte overruns, so fewer checks are needed.
        while (static_cast<size_t>(ipEnd - ip) >= kFastSlop && static_cast<size_t>(opEnd - op) >= kFastSlop) {
            const uint8_t tag = *ip;
            if ((tag & 3) == 0) {
                if (tag >= 0xF0) {
                    break;
                }
                const size_t literalLength = (tag >> 2) + 1;
                ++ip;
                for (size_t i = 0; i < literalLength; i += 16) {
                    Copy16(op + i, ip + i);
                }
                ip += literalLength;
                op += literalLength;
                continue;
            }
            const TagInfo& info = kTagTable[tag];
            if (info.lengthBytes != 0) {
                break;
            }
            const size_t offset = size_t{Load32(ip + 1) & info.offsetMask} + info.offsetHigh;
            // Refuses offset 0 too, through the wrap of offset - 1.
            if (offset - 1 >= static_cast<size_t>(op - opStart)) {
                return 0;
            }
            ip += 1 + (tag & 3);
            CopyBack(op, offset, info.length, true);
            op += info.length;
        }
        if (op >= opEnd) {
            break;
        }

        // Near the ends, and for long elements: every bound is checked.
        if (ip >= ipEnd) {
            return 0;
        }
        const uint8_t tag = *ip++;
        const TagInfo& info = kTagTable[tag];
        const size_t inLeft = static_cast<size_t>(ipEnd - ip);
        const size_t outLeft = static_cast<size_t>(opEnd - op);

        if ((tag & 3) == 0) {
            size_t literalLength = info.length;
            if (info.lengthBytes != 0) {
                if (inLeft < info.lengthBytes) {
                    return 0;
                }
                literalLength = size_t{LoadBytes(ip, info.lengthBytes)} + 1;
                ip += info.lengthBytes;
            }
            const size_t available = static_cast<size_t>(ipEnd - ip);
            if (literalLength > available || literalLength > outLeft) {
                return 0;
            }
            std::memcpy(op, ip, literalLength);
            ip += literalLength;
            op += literalLength;
            continue;
        }

        const size_t offsetBytes = tag & 3;
        if (inLeft < offsetBytes + info.lengthBytes) {
            return 0;
        }
        const size_t offset = LoadBytes(ip, offsetBytes) + size_t{info.offsetHigh};
        ip += offsetBytes;
        size_t copyLength = info.length;
        if (info.lengthBytes != 0) {
            copyLength += LoadBytes(ip, info.lengthBytes);
            ip += info.lengthBytes;
        }
        if (offset == 0 || offset > static_cast<size_t>(op - opStart) || copyLength == 0 || copyLength > outLeft) {
            return 0;
        }
        CopyBack(op, offset, copyLength, outLeft >= copyLength + 16);
        op += copyLength;
    }
    return 1;
}
