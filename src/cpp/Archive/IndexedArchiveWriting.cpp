// Writing archives: a new empty archive, a copy with changes, and the
// in-place update of the last block.
#include <algorithm>
#include <fstream>
#include <istream>
#include <ostream>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Archive/ArchiveByteIO.h"
#include "Archive/IndexedArchive.h"
#include "Platform/OVFileSystemDelegate.h"

using namespace archive_io;

namespace {

// The byte range of its source that a put copies: the whole file, or the
// range asked for when the file holds it.
std::optional<std::pair<uint64_t, uint64_t>> SourceRange(std::istream& source, const ArchiveChange& change) {
    const std::optional<uint64_t> size = StreamSize(source);
    if (!size) {
        return std::nullopt;
    }
    // Length 0 means the whole file, and sourceOffset is then ignored; an empty range inside a
    // file cannot be asked for.
    if (change.sourceLength == 0) {
        return std::make_pair(uint64_t{0}, *size);
    }
    if (!RangeFits(change.sourceOffset, change.sourceLength, *size)) {
        return std::nullopt;
    }
    return std::make_pair(change.sourceOffset, change.sourceLength);
}

// Opens the source only to measure it, with the same SourceRange test that WriteFileData applies
// later, so both agree unless the file changes in between.
bool SourceIsReadable(const ArchiveChange& change) {
    std::ifstream source = gFileSystemDelegate->openInputStream(change.sourcePath);
    return SourceRange(source, change).has_value();
}

bool IsPut(const ArchiveChange& change) { return change.operation == ArchiveChange::Operation::Put; }

}  // namespace

// An empty block is a lone trailer, so the blocks lie one trailer length apart: the third starts
// two trailers behind the header. The whole archive is put together in memory and written at once.
bool IndexedArchive::WriteEmptyArchive(std::ostream& out, const std::vector<std::string>& blockNames) {
    std::string bytes;
    const uint64_t headerLength = WriteFileHeader(bytes);
    std::vector<ArchiveBlockRecord> blocks;
    for (size_t i = 0; i < blockNames.size(); ++i) {
        WriteTrailer(bytes, ArchiveTrailer());
        ArchiveBlockRecord block;
        block.offset = headerLength + kArchiveTrailerSize * i;
        block.size = kArchiveTrailerSize;
        block.name = blockNames[i];
        blocks.push_back(std::move(block));
    }
    WriteBlockTable(bytes, blocks);
    return WriteAll(out, bytes);
}

// The keys are views of the names in `changes` and the values point at its elements, so the result
// is valid only while that vector lives and is not altered.
IndexedArchive::ChangesByBlock IndexedArchive::ChangesForBlocks(const std::vector<ArchiveChange>& changes) {
    ChangesByBlock found;
    for (const ArchiveChange& change : changes) {
        found[change.key.blockName].push_back(&change);
    }
    return found;
}

// Takes the data from the producer if there is one, else from memory when no source path is set,
// else from the file. `dataOffset` is relative to the start of the block and is only recorded; the
// bytes go wherever `out` stands. SourceUnavailable is answered before anything is written, so a
// caller may go on at the same offset, while Failed may leave part of the data behind.
IndexedArchive::PutResult IndexedArchive::WriteFileData(std::ostream& out, const ArchiveChange& change,
                                                        uint64_t dataOffset, ArchiveFileRecord& record) {
    record = ArchiveFileRecord();
    record.dataOffset = dataOffset;
    record.identifier = change.key.fileIdentifier;
    record.displayName = change.displayName;
    if (change.producer) {
        // The producer writes to `out` itself and answers how many bytes it wrote. That count
        // becomes the stored size, from which the next member's offset is derived, so it must be
        // exact.
        const std::optional<uint64_t> produced = change.producer(out);
        if (!produced || !out.good()) {
            return PutResult::Failed;
        }
        record.storedSize = record.decodedSize = *produced;
        return PutResult::Written;
    }
    if (change.sourcePath.empty()) {
        const ArchiveDataBuffer& data = change.data;
        if (!WriteAll(out, data)) {
            return PutResult::Failed;
        }
        record.storedSize = record.decodedSize = data.Size();
        record.method = data.StorageMethod();
        return PutResult::Written;
    }

    std::ifstream source = gFileSystemDelegate->openInputStream(change.sourcePath);
    const std::optional<std::pair<uint64_t, uint64_t>> range = SourceRange(source, change);
    if (!range) {
        return PutResult::SourceUnavailable;
    }
    const auto [offset, length] = *range;
    if (!CopyBytes(source, out, offset, length)) {
        return PutResult::Failed;
    }
    record.storedSize = record.decodedSize = length;
    // The file already holds encoded bytes, which were copied unchanged. With a length of 300 and
    // a storedDecodedSize of 1000, the entry says 300 stored and 1000 decoded, and a reader
    // decodes by storedMethod.
    if (change.storedMethod != 0) {
        record.method = change.storedMethod;
        record.decodedSize = change.storedDecodedSize;
    }
    return PutResult::Written;
}

// Writes the kept members in table order, then the puts in the order of the changes, then the
// table and trailer, and answers the block's new size. `out` must stand where the new block
// begins. On failure it may already have written part of the block.
std::optional<uint64_t> IndexedArchive::CopyBlockWithChanges(std::istream& in, std::ostream& out,
                                                             const ArchiveBlockRecord& block,
                                                             const std::vector<const ArchiveChange*>& changes) {
    const ArchiveBlockDirectory directory = ReadBlockDirectory(in, block);
    // Looked up by hash, so that many changes to a block of many files cost
    // what the two lists hold.
    std::unordered_set<std::string_view> heldIds;
    // The set holds views into directory.files, which is const and outlives it.
    for (const ArchiveFileRecord& file : directory.files) {
        heldIds.insert(file.identifier);
    }
    auto held = [&](const std::string& identifier) { return heldIds.contains(identifier); };
    // A put whose source cannot be read does not displace the entry it names.
    std::vector<bool> usable(changes.size(), true);
    for (size_t i = 0; i < changes.size(); ++i) {
        const ArchiveChange& change = *changes[i];
        // Only a put from a file that names an existing entry is tested. Data in memory has no
        // source to be missing, and a put of a new identifier displaces nothing, so WriteFileData
        // may find out later.
        if (IsPut(change) && !change.sourcePath.empty() && held(change.key.fileIdentifier)) {
            usable[i] = SourceIsReadable(change);
        }
    }
    std::unordered_set<std::string_view> replacedIds;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (usable[i]) {
            // Removals land here as well as puts: they are always usable, their entry is skipped
            // in the copy below, and the loop over the puts passes them by.
            replacedIds.insert(changes[i]->key.fileIdentifier);
        }
    }
    auto replaced = [&](const std::string& identifier) { return replacedIds.contains(identifier); };

    std::vector<ArchiveFileRecord> entries;
    uint64_t running = 0;
    for (const ArchiveFileRecord& file : directory.files) {
        if (replaced(file.identifier)) {
            continue;
        }
        // Member offsets count from the start of the block, so block.offset is added to find the
        // bytes in the source.
        if (!CopyBytes(in, out, block.offset + file.dataOffset, file.storedSize)) {
            return std::nullopt;
        }
        ArchiveFileRecord copied = file;
        // Offsets are dealt out anew, which closes the gaps left by dropped members and padding.
        // With members of 100, 40 and 60 bytes and the second replaced by 50 new bytes, the kept
        // ones lie at 0 and 100, the new one at 160, and `running` ends at 210.
        copied.dataOffset = running;
        copied.reserved2 = 0;
        running += copied.storedSize;
        entries.push_back(std::move(copied));
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        if (!usable[i] || !IsPut(*changes[i])) {
            continue;
        }
        ArchiveFileRecord record;
        switch (WriteFileData(out, *changes[i], running, record)) {
            case PutResult::Written:
                running += record.storedSize;
                entries.push_back(std::move(record));
                break;
            case PutResult::SourceUnavailable:
                // Left out; but if it has already displaced an entry, that entry would be lost.
                if (held(changes[i]->key.fileIdentifier)) {
                    return std::nullopt;
                }
                break;
            case PutResult::Failed:
                return std::nullopt;
        }
    }

    std::string tail;
    const uint64_t tableSize = AppendTableWithTrailer(tail, entries, WriteFileRecord);
    if (!WriteAll(out, tail)) {
        return std::nullopt;
    }
    return running + tableSize + kArchiveTrailerSize;
}

// `in` must be the stream this object was made on, as blocks_ gives the positions read from it.
// The blocks are packed behind a fresh header in their old order, followed by a new block table.
// Changes that name a block the archive does not have are passed over without an error. The object
// itself keeps describing the source.
bool IndexedArchive::CopyWithChanges(std::istream& in, std::ostream& out, const std::vector<ArchiveChange>& changes) {
    // Copying a damaged archive would hand back an empty one as if it were the old.
    if (!IsValid()) {
        return false;
    }
    std::string header;
    uint64_t position = WriteFileHeader(header);
    if (!WriteAll(out, header)) {
        return false;
    }
    // The changes of each block in list order, found in one pass.
    const ChangesByBlock byBlock = ChangesForBlocks(changes);
    std::vector<ArchiveBlockRecord> written = blocks_;
    for (ArchiveBlockRecord& block : written) {
        static const std::vector<const ArchiveChange*> kNone;
        const auto listed = byBlock.find(block.name);
        const std::vector<const ArchiveChange*>& blockChanges = listed == byBlock.end() ? kNone : listed->second;
        uint64_t size = block.size;
        // A block without changes is copied whole, its own table included. That works at any new
        // position because the member offsets inside are relative to the block.
        if (blockChanges.empty()) {
            if (!CopyBytes(in, out, block.offset, block.size)) {
                return false;
            }
        } else {
            const std::optional<uint64_t> newSize = CopyBlockWithChanges(in, out, block, blockChanges);
            if (!newSize) {
                return false;
            }
            size = *newSize;
        }
        // Set only after the copy: until then block.offset is the place to read from in the
        // source.
        block.offset = position;
        block.size = size;
        position += size;
    }
    std::string tail;
    WriteBlockTable(tail, written);
    return WriteAll(out, tail);
}

// Accepts a single change to the last block, and only if that block is empty or holds just the
// member being changed. UpdateInPlace relies on these checks alone and makes no layout tests of
// its own.
bool IndexedArchive::CanUpdateInPlace(std::istream& in, const std::vector<ArchiveChange>& changes,
                                      ArchiveInPlaceSizes sizes) const {
    if (changes.size() != 1 || !IsValid() || blocks_.empty()) {
        return false;
    }
    const ArchiveChange& change = changes.front();
    const ArchiveBlockRecord& last = blocks_.back();
    if (change.key.blockName != last.name || blocks_.front().offset != kArchiveHeaderText.size()) {
        return false;
    }
    // Growing the last block overwrites what lies behind it: that must be the
    // block table alone, and no other block may reach into it.
    if (last.offset + last.size != BlockTableStart()) {
        return false;
    }
    for (size_t i = 0; i + 1 < blocks_.size(); ++i) {
        // A block may end exactly where the last one starts, but no further: one at 20 with 100
        // bytes ends at 120, which suits a last block at 120 and not one at 119.
        if (blocks_[i].offset + blocks_[i].size > last.offset) {
            return false;
        }
    }
    // The rewritten table must be as long as the old one, so that the file never
    // shrinks and leaves stale bytes behind its trailer.
    uint64_t tableSize = 0;
    // This covers the table; WriteBlockInPlace does its part by never answering a size below the
    // block's old one.
    for (const ArchiveBlockRecord& block : blocks_) {
        tableSize += block.EncodedSize();
    }
    if (tableSize != trailer_.tableSize) {
        return false;
    }

    const ArchiveBlockDirectory directory = ReadBlockDirectory(in, last);
    // With no member listed there is no old data size to compare with, so the size limits below
    // are not applied.
    if (directory.files.empty()) {
        return true;
    }
    // WriteBlockInPlace starts at data offset 0 and writes a table of at most one entry, so any
    // other member would be lost.
    if (directory.files.size() != 1 || directory.files.front().identifier != change.key.fileIdentifier) {
        return false;
    }
    const ArchiveTrailer& blockTrailer = directory.trailer;
    // Tested in two steps because the sizes are unsigned: with a block of 100, a table of 60 and a
    // trailer of 50, the second test finds 50 > 40 and refuses, where subtracting both would wrap
    // round to a huge region.
    if (blockTrailer.tableSize > last.size || blockTrailer.trailerSize > last.size - blockTrailer.tableSize) {
        return false;
    }
    if (sizes == ArchiveInPlaceSizes::Any) {
        return true;
    }
    // The old region is everything before the table, padding from earlier updates included.
    const uint64_t oldRegion = last.size - blockTrailer.tableSize - blockTrailer.trailerSize;
    // A put from a file counts as 0 bytes and therefore fails the test below; under Bounded such a
    // change is refused.
    const uint64_t newSize = change.sourcePath.empty() ? change.data.Size() : 0;
    // New data may be larger without limit, but not much smaller. For an old region of 1,000,000
    // bytes the four-fifths rule decides, asking for 800,000; for one of 4,000,000 the slack
    // decides, asking for 3,475,712. The two meet at 2,621,440.
    return oldRegion >= kInPlaceSlack && newSize + kInPlaceSlack >= oldRegion && newSize >= oldRegion * 4 / 5;
}

bool IndexedArchive::WriteZeros(std::ostream& out, uint64_t count) {
    static const char kZeros[65536] = {};
    while (count != 0) {
        // Written in pieces of the static buffer: 150,000 zeros go out as 65,536, 65,536 and
        // 18,928.
        const uint64_t chunk = std::min<uint64_t>(count, sizeof kZeros);
        if (!WriteAll(out, kZeros, chunk)) {
            return false;
        }
        count -= chunk;
    }
    return true;
}

// Expects `out` to stand at the block's start and leaves it right behind the block, where the
// caller writes the block table. A removal writes no data and no entry, only padding and the
// trailer.
std::optional<uint64_t> IndexedArchive::WriteBlockInPlace(std::ostream& out, const ArchiveBlockRecord& block,
                                                          const ArchiveChange& change) {
    ArchiveFileRecord record;
    bool hasEntry = false;
    if (IsPut(change)) {
        switch (WriteFileData(out, change, 0, record)) {
            case PutResult::Written:
                hasEntry = true;
                break;
            case PutResult::SourceUnavailable:
                break;  // the block was empty and stays so
            case PutResult::Failed:
                return std::nullopt;
        }
    }
    // The table's length is needed before the table is built, to size the padding; EncodedSize
    // must therefore match what WriteFileRecord writes.
    const uint64_t tableSize = hasEntry ? record.EncodedSize() : 0;
    const uint64_t natural = (hasEntry ? record.storedSize : 0) + tableSize + kArchiveTrailerSize;
    // The block keeps at least its old size: zeros between the data and the table.
    const uint64_t zeros = block.size > natural ? block.size - natural : 0;
    if (!WriteZeros(out, zeros)) {
        return std::nullopt;
    }
    std::string tail;
    AppendTableWithTrailer(tail, hasEntry ? std::vector<ArchiveFileRecord>{record} : std::vector<ArchiveFileRecord>(),
                           WriteFileRecord);
    if (!WriteAll(out, tail)) {
        return std::nullopt;
    }
    return natural + zeros;
}

// Everything that can refuse the update runs before the first write. The new block list is built
// in a copy, so after a failure the object still describes the old archive, which `restore` tries
// to put back on the stream.
bool IndexedArchive::UpdateInPlace(std::iostream& io, const std::vector<ArchiveChange>& changes,
                                   ArchiveInPlaceSizes sizes) {
    if (!CanUpdateInPlace(io, changes, sizes)) {
        return false;
    }
    std::vector<ArchiveBlockRecord> written = blocks_;
    ArchiveBlockRecord& last = written.back();
    // What the update overwrites (one member's block and the tables behind
    // it), kept so that a write that fails half-way can put it back and the
    // archive stays readable.
    std::string original(static_cast<size_t>(fileSize_ - last.offset), '\0');
    // Reads made by the checks may have left the stream in a failed state, in which seeking and
    // reading would do nothing.
    io.clear();
    io.seekg(static_cast<std::streamoff>(last.offset));
    if (!io.read(original.data(), static_cast<std::streamsize>(original.size()))) {
        return false;
    }
    // Clears the error first, since a failed stream ignores seeks and writes. It relies on
    // last.offset, which the update never changes, and always answers false so that callers can
    // return it directly.
    const auto restore = [&] {
        io.clear();
        io.seekp(static_cast<std::streamoff>(last.offset));
        WriteAll(io, original);
        io.flush();
        return false;
    };
    // A file stream needs a seek between reading and writing, and the read above left the position
    // at the old end of the file.
    io.seekp(static_cast<std::streamoff>(last.offset));
    if (!io) {
        return restore();
    }
    const std::optional<uint64_t> size = WriteBlockInPlace(io, last, changes.front());
    if (!size) {
        return restore();
    }
    // Must be set before the table is encoded, as the table records this size.
    last.size = *size;
    std::string tail;
    WriteBlockTable(tail, written);
    // The flush belongs to the test: a write still held in a buffer can fail only when it is
    // pushed out, and `original` is still at hand to undo it.
    if (!WriteAll(io, tail) || !io.flush()) {
        return restore();
    }
    // trailer_ keeps its tableSize, because the checks demanded a new table as long as the old
    // one; BlockTableStart stays right with only the file size and the blocks renewed, and a
    // further update can follow on the same object.
    fileSize_ = last.offset + last.size + tail.size();
    blocks_ = std::move(written);
    return true;
}
