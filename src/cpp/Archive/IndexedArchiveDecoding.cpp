// Decoding of stored members by their storage method: FastLZ (2), the zlib
// format (3), and the stored bytes as they are for every other method.
#include <zlib.h>

#include <limits>

#include "Archive/ArchiveByteIO.h"
#include "Archive/FastLzDecoder.h"
#include "Archive/IndexedArchive.h"

using namespace archive_io;

namespace {

// Neither codec can expand its input further than this (FastLZ stays below
// 255-fold, deflate below 1032-fold); a recorded decoded size beyond it is a lie.
constexpr uint64_t kFastLzMaxRatio = 256;
constexpr uint64_t kZlibMaxRatio = 1032;

constexpr uint64_t kDecodeFailed = std::numeric_limits<uint64_t>::max();

// Decodes into a buffer of exactly the recorded size, allocated only when
// the stored bytes could expand that far. `decode` answers the bytes it
// wrote; anything but the recorded size (a block or stream that ends early,
// or one that does not fit) makes the member unreadable.
template <typename Decode>
std::optional<ArchiveDataBuffer> DecodeBounded(const ArchiveDataBuffer& stored, uint64_t decodedSize, uint64_t maxRatio,
                                               Decode&& decode) {
    if (decodedSize > IndexedArchive::kMaxDecodedSize || decodedSize > stored.Size() * maxRatio) {
        return std::nullopt;
    }
    ArchiveDataBuffer decoded;
    if (!decoded.Allocate(decodedSize) || decode(decoded.Data()) != decodedSize) {
        return std::nullopt;
    }
    return decoded;
}

}  // namespace

std::optional<ArchiveDataBuffer> IndexedArchive::DecodeZlib(const ArchiveDataBuffer& stored, uint64_t decodedSize) {
    return DecodeBounded(stored, decodedSize, kZlibMaxRatio, [&](uint8_t* output) -> uint64_t {
        uLongf length = static_cast<uLongf>(decodedSize);
        const int status = uncompress(output, &length, stored.Data(), static_cast<uLong>(stored.Size()));
        return status == Z_OK ? length : kDecodeFailed;
    });
}

std::optional<ArchiveDataBuffer> IndexedArchive::DecodeFastLZ(const ArchiveDataBuffer& stored, uint64_t decodedSize) {
    return DecodeBounded(stored, decodedSize, kFastLzMaxRatio, [&](uint8_t* output) -> uint64_t {
        return FastLzDecode(stored.Data(), stored.Size(), output, decodedSize);
    });
}

std::optional<ArchiveDataBuffer> IndexedArchive::DecodeData(const ArchiveDataBuffer& stored, uint64_t decodedSize) {
    switch (stored.StorageMethod()) {
        case kMethodFastLz:
            return DecodeFastLZ(stored, decodedSize);
        case kMethodZlib:
            return DecodeZlib(stored, decodedSize);
        default:
            return stored;  // method 0, and any unknown method, is the stored bytes
    }
}
