#pragma once
// The records of the indexed archive as they lie on disk: all integers are
// unsigned little-endian, nothing is aligned or padded, names are bare bytes
// with a separate length.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The header every archive this program writes begins with. Nothing reads it;
// only its length matters (the in-place update asks for it as the offset of
// the first block).
inline constexpr std::string_view kArchiveHeaderText = "app.marrowvale.indexedArchive";

inline constexpr uint32_t kArchiveFormatVersion = 2;
inline constexpr uint32_t kArchiveTrailerSize = 40;
inline constexpr uint32_t kArchiveTrailerReserved32 = 0x33333333u;
inline constexpr uint64_t kArchiveTrailerReserved64 = 0x1111111111111111ull;
inline constexpr std::string_view kArchiveMagic = "HDJDJZWQ";
// Versions 0 and 1 of the format end their trailers with eight bytes of this value.
inline constexpr uint8_t kArchiveOldMagicByte = 0x22;

// Fixed parts of the table entries; the names follow them.
inline constexpr uint64_t kBlockRecordFixedSize = 36;
inline constexpr uint64_t kFileRecordFixedSize = 52;

// Ends the file (its table is the block table) and every block (its table is
// the block's file table).
struct ArchiveTrailer {
    uint32_t version = kArchiveFormatVersion;
    uint32_t trailerSize = kArchiveTrailerSize;
    uint64_t tableSize = 0;
    uint32_t count = 0;
    uint32_t reserved32 = kArchiveTrailerReserved32;
    uint64_t reserved64 = kArchiveTrailerReserved64;
    std::array<uint8_t, 8> magic{'H', 'D', 'J', 'D', 'J', 'Z', 'W', 'Q'};

    // The validity test: version 2 and above carry "HDJDJZWQ", 0 and 1 eight 0x22 bytes.
    bool MagicMatchesVersion() const;
};

// One entry of the block table.
struct ArchiveBlockRecord {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t reserved1 = 0;  // carried over as read by every rewrite
    uint64_t reserved2 = 0;
    std::string name;

    uint64_t EncodedSize() const { return kBlockRecordFixedSize + name.size(); }
};

// One entry of a block's file table.
struct ArchiveFileRecord {
    uint64_t dataOffset = 0;  // from the start of the block
    uint64_t storedSize = 0;
    uint64_t reserved1 = 0;  // carried over when the file is copied unchanged
    uint32_t method = 0;
    uint64_t decodedSize = 0;
    uint64_t reserved2 = 0;  // always written 0
    std::string identifier;
    std::string displayName;

    uint64_t EncodedSize() const { return kFileRecordFixedSize + identifier.size() + displayName.size(); }
};

// Every trailer is written as version 2 with the magic, whatever the record
// says of them.
void AppendTrailer(std::string& out, const ArchiveTrailer& trailer);

// A table (a block's file table or the block table): the records back to
// back, each by encode, then the trailer that gives the table's size and
// count. Answers the table's size.
template <typename Record, typename Encode>
uint64_t AppendTableWithTrailer(std::string& out, const std::vector<Record>& records, Encode&& encode) {
    ArchiveTrailer trailer;
    for (const Record& record : records) {
        encode(out, record);
        trailer.tableSize += record.EncodedSize();
    }
    trailer.count = static_cast<uint32_t>(records.size());
    AppendTrailer(out, trailer);
    return trailer.tableSize;
}
