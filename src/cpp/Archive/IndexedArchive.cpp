// Opening an archive, and reading, extracting and listing its members.
#include "Archive/IndexedArchive.h"

#include <algorithm>
#include <istream>
#include <new>
#include <ostream>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Archive/ArchiveByteIO.h"
#include "Util/StringUtils.h"

using namespace archive_io;

// Reads from the end of the file backwards: the trailer, then the block table before it, whose
// entries point at the blocks. Any early return leaves blocks_ empty and tableIntact_ as it was
// initialised, although fileSize_ and trailer_ may already be set.
IndexedArchive::IndexedArchive(std::istream& in) {
    // Flags left by an earlier read to the end would make later reads on the same stream fail.
    in.clear();
    const std::optional<uint64_t> size = StreamSize(in);
    if (!size || *size < kArchiveTrailerSize) {
        return;
    }
    fileSize_ = *size;
    if (!ReadTrailer(in, fileSize_ - kArchiveTrailerSize, trailer_)) {
        return;
    }
    // The count and every entry must fit the table, and the table the file,
    // before anything is allocated for them.
    if (trailer_.tableSize > fileSize_ - kArchiveTrailerSize ||
        trailer_.count > trailer_.tableSize / kBlockRecordFixedSize) {
        // A table of 100 bytes has room for 2 entries of at least 36, so a count of 3 ends here.
        return;
    }
    const std::unique_ptr<char[]> table = ReadTable(in, BlockTableStart(), trailer_.tableSize);
    if (!table) {
        return;
    }
    const uint64_t blocksEnd = BlockTableStart();
    std::vector<ArchiveBlockRecord> blocks;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    size_t position = 0;
    for (uint32_t i = 0; i < trailer_.count; ++i) {
        ArchiveBlockRecord block;
        // A block must be able to hold its own trailer, because WalkFileTable subtracts the
        // trailer size from block.size without checking again. It must also end before the block
        // table starts.
        if (!ReadBlockRecord({table.get(), trailer_.tableSize}, position, block) || block.size < kArchiveTrailerSize ||
            !RangeFits(block.offset, block.size, blocksEnd)) {
            return;
        }
        ranges.emplace_back(block.offset, block.size);
        blocks.push_back(std::move(block));
    }
    // Blocks that share bytes would have them read, copied and written once
    // for each; an archive this program writes never has them.
    if (!RangesApart(ranges)) {
        return;
    }
    // The blocks are published only after every entry has passed, so no lookup works on half a
    // table.
    blocks_ = std::move(blocks);
    tableIntact_ = true;
}

// Names given twice count once, more blocks than asked for do no harm, and an empty list is true
// for any valid archive.
bool IndexedArchive::HasBlocks(std::istream& in, const std::vector<std::string>& names) {
    IndexedArchive archive(in);
    if (!archive.IsValid()) {
        return false;
    }
    std::set<std::string> missing(names.begin(), names.end());
    for (const ArchiveBlockRecord& block : archive.blocks_) {
        missing.erase(block.name);
    }
    return missing.empty();
}

// The first block of a name wins. The pointer leads into blocks_ and holds only while that vector
// is unchanged.
const ArchiveBlockRecord* IndexedArchive::FindBlock(const std::string& name) const {
    auto it = std::find_if(blocks_.begin(), blocks_.end(),
                           [&](const ArchiveBlockRecord& block) { return block.name == name; });
    return it == blocks_.end() ? nullptr : &*it;
}

// Calls visit for each file entry of the block in table order. The record's names point into a
// table that is freed on return, so visit must copy what it keeps. A false answer can come after
// some entries were already visited.
template <typename Visit>
bool IndexedArchive::WalkFileTable(std::istream& in, const ArchiveBlockRecord& block, ArchiveTrailer& blockTrailer,
                                   Visit&& visit) const {
    // The block lies within the file (checked when the block table was read).
    const uint64_t trailerPosition = block.offset + block.size - kArchiveTrailerSize;
    if (!ReadTrailer(in, trailerPosition, blockTrailer)) {
        return false;
    }
    if (blockTrailer.tableSize == 0) {
        return true;  // no files, whatever the count says
    }
    // This check also keeps dataRegion below from wrapping. In a block of 1000 bytes with a table
    // of 104, at most 2 entries are allowed and the stored bytes must lie within the first 1000 -
    // 40 - 104 = 856.
    if (blockTrailer.tableSize > block.size - kArchiveTrailerSize ||
        blockTrailer.count > blockTrailer.tableSize / kFileRecordFixedSize) {
        return false;
    }
    const std::unique_ptr<char[]> table =
        ReadTable(in, trailerPosition - blockTrailer.tableSize, blockTrailer.tableSize);
    if (!table) {
        return false;
    }
    // Stored bytes lie between the block's start and its file table, and no
    // two members share any (they would be read and written once for each):
    // the whole table is looked at before a member is visited.
    const uint64_t dataRegion = block.size - kArchiveTrailerSize - blockTrailer.tableSize;
    const std::string_view entries(table.get(), blockTrailer.tableSize);
    // Stops at the first entry that is cut short or points outside the data region. It starts from
    // the front at each call, which lets the overlap check below go over the same table again.
    const auto each = [&](auto&& use) {
        size_t position = 0;
        for (uint32_t i = 0; i < blockTrailer.count; ++i) {
            FileRecordView record;
            if (!ReadFileRecord(entries, position, record) ||
                !RangeFits(record.dataOffset, record.storedSize, dataRegion)) {
                return false;
            }
            use(record);
        }
        return true;
    };
    // Members are laid out in table order by every writer: then the one pass
    // that visits them also says that none overlap. Callers drop what was
    // visited when the table turns out damaged.
    uint64_t orderedEnd = 0;
    bool ordered = true;
    const bool intact = each([&](const FileRecordView& record) {
        // Members without bytes cannot overlap anything, so their offsets do not count towards the
        // order.
        if (record.storedSize != 0) {
            // Ranges 0 to 10 and 10 to 15 keep the order; a second range of 5 to 15 breaks it, and
            // it stays broken for the rest of the table.
            ordered = ordered && record.dataOffset >= orderedEnd;
            orderedEnd = record.dataOffset + record.storedSize;
        }
        visit(record);
    });
    if (!intact) {
        return false;
    }
    // Being out of order is not yet damage: members at 100 and then at 0 may still be apart, so
    // the ranges are collected and compared. The result of this second pass is ignored because the
    // first one has already accepted the same entries.
    if (!ordered) {
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        each([&](const FileRecordView& record) { ranges.emplace_back(record.dataOffset, record.storedSize); });
        return RangesApart(ranges);
    }
    return true;
}

// A damaged table gives the same answer as a block without files, a default trailer and an empty
// list; only the block record is filled in either way.
ArchiveBlockDirectory IndexedArchive::ReadBlockDirectory(std::istream& in, const ArchiveBlockRecord& block) const {
    ArchiveBlockDirectory directory;
    directory.block = block;
    const bool intact = WalkFileTable(in, block, directory.trailer, [&](const FileRecordView& record) {
        directory.files.push_back(record.ToRecord());
    });
    if (!intact) {
        directory.trailer = ArchiveTrailer();
        directory.files.clear();
    }
    return directory;
}

// File offsets count from the block's start, so a block at 1000 with a file at 24 gives the
// absolute offset 1024.
ArchiveFileLocation IndexedArchive::LocationOf(const ArchiveBlockRecord& block, const ArchiveFileRecord& file) {
    ArchiveFileLocation location;
    location.offset = block.offset + file.dataOffset;
    location.storedSize = file.storedSize;
    location.decodedSize = file.decodedSize;
    location.displayName = file.displayName;
    location.method = file.method;
    return location;
}

// Answers nothing when the block is missing, the identifier is not in it, or its table is damaged;
// the three cases look alike to the caller.
std::optional<ArchiveFileLocation> IndexedArchive::FindFile(std::istream& in, const ArchiveFileKey& key) const {
    const ArchiveBlockRecord* block = FindBlock(key.blockName);
    if (block == nullptr) {
        return std::nullopt;
    }
    // One pass over the raw table: only the entry asked for is copied out. A
    // key holding a zero byte matches no name, as names end at their first one.
    if (key.fileIdentifier.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::optional<ArchiveFileLocation> found;
    ArchiveTrailer blockTrailer;
    // The walk goes on after a match, so a member is given out only when the whole table holds. Of
    // entries with the same identifier the first is taken.
    const bool intact = WalkFileTable(in, *block, blockTrailer, [&](const FileRecordView& record) {
        if (!found && record.IdentifierIs(key.fileIdentifier)) {
            found = ArchiveFileLocation{block->offset + record.dataOffset, record.storedSize, record.decodedSize,
                                        std::string(record.DisplayName()), record.method};
        }
    });
    if (!intact) {
        return std::nullopt;
    }
    return found;
}

ArchiveFileLocation IndexedArchive::LocateFile(std::istream& in, const ArchiveFileKey& key) const {
    return FindFile(in, key).value_or(ArchiveFileLocation());
}

// A member that is listed with no stored bytes counts as absent, just like one that is not found.
bool IndexedArchive::FileExists(std::istream& in, const ArchiveFileKey& key) const {
    return LocateFile(in, key).storedSize != 0;
}

// A length of 0 gives an empty buffer without touching the stream; a failed allocation or a short
// read gives nothing.
std::optional<ArchiveDataBuffer> IndexedArchive::ReadRange(std::istream& in, uint64_t offset, uint64_t length) {
    ArchiveDataBuffer buffer;
    if (!buffer.Allocate(length) ||
        (length != 0 && !ReadAt(in, offset, reinterpret_cast<char*>(buffer.Data()), length))) {
        return std::nullopt;
    }
    return buffer;
}

std::optional<ArchiveDataBuffer> IndexedArchive::ReadLocated(std::istream& in, const ArchiveFileLocation& location) {
    if (location.storedSize == 0) {
        return std::nullopt;
    }
    std::optional<ArchiveDataBuffer> stored = ReadRange(in, location.offset, location.storedSize);
    if (!stored) {
        return std::nullopt;
    }
    // DecodeData is given only the buffer and the decoded size, so the name and storage method
    // have to be on the buffer before the call.
    stored->SetName(location.displayName);
    stored->SetStorageMethod(location.method);
    return DecodeData(*stored, location.decodedSize);
}

std::optional<ArchiveDataBuffer> IndexedArchive::TryReadFile(std::istream& in, const ArchiveFileKey& key) const {
    const std::optional<ArchiveFileLocation> location = FindFile(in, key);
    if (!location) {
        return std::nullopt;
    }
    return ReadLocated(in, *location);
}

// Folds every failure into an empty buffer; callers that must tell a failure apart use
// TryReadFile.
ArchiveDataBuffer IndexedArchive::ReadFile(std::istream& in, const ArchiveFileKey& key) const {
    return TryReadFile(in, key).value_or(ArchiveDataBuffer());
}

// The answer has three states: an empty outer optional is a failure, an empty inner one means the
// stored bytes can be streamed unchanged, and a filled inner one holds the decoded bytes. Only
// encoded members are brought into memory.
std::optional<std::optional<ArchiveDataBuffer>> IndexedArchive::PrepareExtraction(std::istream& in,
                                                                                  const ArchiveFileLocation& location) {
    if (location.storedSize == 0) {
        return std::nullopt;
    }
    if (location.method != kMethodFastLz && location.method != kMethodZlib) {
        return std::optional<ArchiveDataBuffer>();  // streamed as stored
    }
    std::optional<ArchiveDataBuffer> decoded = ReadLocated(in, location);
    // Decoding to zero bytes is treated as a failure, since the member had stored bytes.
    if (!decoded || decoded->Size() == 0) {
        return std::nullopt;
    }
    return decoded;
}

bool IndexedArchive::WriteMember(std::istream& in, std::ostream& out, const ArchiveFileLocation& location,
                                 const std::optional<ArchiveDataBuffer>& decoded) {
    if (decoded) {
        return WriteAll(out, *decoded);
    }
    return CopyBytes(in, out, location.offset, location.storedSize);
}

bool IndexedArchive::ExtractFile(std::istream& in, std::ostream& out, const ArchiveFileKey& key) {
    const std::optional<ArchiveFileLocation> location = FindFile(in, key);
    if (!location) {
        return false;
    }
    // Decoding finishes before the first byte goes out, so a member that cannot be decoded leaves
    // the output untouched.
    const auto prepared = PrepareExtraction(in, *location);
    return prepared && WriteMember(in, out, *location, *prepared);
}

// Tries a direct copy between the two file streams first; only when that gives no answer at all
// does the buffered loop run. A failure on either way can leave part of the bytes in the output.
bool IndexedArchive::CopyBytes(std::istream& in, std::ostream& out, uint64_t offset, uint64_t length) {
    if (const std::optional<bool> copied = CopyBetweenFileStreams(in, out, offset, length)) {
        return *copied;
    }
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
        return false;
    }
    const uint64_t wanted = std::min(length, kCopyBufferSize);
    // The buffer is kept between calls and only ever grows, so copying many members does not
    // allocate for each one.
    if (copyBufferSize_ < wanted) {
        copyBuffer_.reset(new (std::nothrow) char[wanted]);
        // A failed allocation leaves no buffer, so the size must drop to 0 or the next call would
        // take the old size as still available.
        copyBufferSize_ = copyBuffer_ ? wanted : 0;
        if (!copyBuffer_) {
            return false;
        }
    }
    while (length != 0) {
        const uint64_t chunk = std::min(length, copyBufferSize_);
        in.read(copyBuffer_.get(), static_cast<std::streamsize>(chunk));
        // A short read fails the copy even if some bytes arrived, as the range was expected to
        // exist in full.
        if (static_cast<uint64_t>(in.gcount()) != chunk || !WriteAll(out, copyBuffer_.get(), chunk)) {
            return false;
        }
        length -= chunk;
    }
    return true;
}

std::vector<ArchiveMemberLocation> IndexedArchive::MembersOf(std::istream& in, const ArchiveBlockRecord& block) const {
    std::vector<ArchiveMemberLocation> members;
    for (const ArchiveFileRecord& file : ReadBlockDirectory(in, block).files) {
        members.push_back({file.identifier, LocationOf(block, file)});
    }
    return members;
}

void IndexedArchive::AppendListing(std::istream& in, const ArchiveBlockRecord& block,
                                   std::vector<ArchiveFileListing>& rows) const {
    for (ArchiveMemberLocation& member : MembersOf(in, block)) {
        // The strings are moved out of the temporary list that MembersOf returned, which lives
        // until the loop ends.
        rows.push_back({block.name, std::move(member.fileIdentifier), std::move(member.location.displayName),
                        member.location.offset, member.location.storedSize});
    }
}

std::vector<ArchiveMemberLocation> IndexedArchive::LocateBlockFiles(std::istream& in,
                                                                  const std::string& blockName) const {
    const ArchiveBlockRecord* block = FindBlock(blockName);
    return block == nullptr ? std::vector<ArchiveMemberLocation>() : MembersOf(in, *block);
}

std::vector<ArchiveFileListing> IndexedArchive::ListBlockFiles(std::istream& in, const std::string& blockName) const {
    std::vector<ArchiveFileListing> rows;
    if (const ArchiveBlockRecord* block = FindBlock(blockName)) {
        AppendListing(in, *block, rows);
    }
    return rows;
}

std::vector<ArchiveFileListing> IndexedArchive::ListFiles(std::istream& in) const {
    // One pass over the blocks. A name is looked up as its first block, so
    // later blocks of a name are never reached and each name is listed once.
    std::vector<ArchiveFileListing> rows;
    // The set holds views of the names inside blocks_, which does not change during the loop, so
    // no name is copied.
    std::unordered_set<std::string_view> listed;
    for (const ArchiveBlockRecord& block : blocks_) {
        if (listed.insert(block.name).second) {
            AppendListing(in, block, rows);
        }
    }
    return rows;
}

std::vector<ArchiveFileListing> IndexedArchive::ListFilesWithPrefixes(std::istream& in,
                                                                      const std::vector<std::string>& prefixes) const {
    std::vector<ArchiveFileListing> rows = ListFiles(in);
    // Prefixes are tested against the identifier, not the display name. The filter runs after
    // every block has been listed, so a narrow set of prefixes saves no reading.
    std::erase_if(rows, [&](const ArchiveFileListing& row) { return !StartsWithAny(row.fileIdentifier, prefixes); });
    return rows;
}
