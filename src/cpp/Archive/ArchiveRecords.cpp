/*
 * Converts trailers, block table entries and file table entries between their bytes on disk and
 * the structs the engine works with. The table readers take a table already in memory and a
 * position; they move the position past the record on success and leave it alone on failure, so a
 * caller walks a table by calling them in a loop. File entries are read as views into that table
 * and are valid only while it lives, until ToRecord copies them. The writers append to a string,
 * and their field order and widths must stay in step with the offsets in the readers.
 */
#include "Archive/ArchiveRecords.h"

#include <algorithm>
#include <istream>

#include "Archive/ArchiveByteIO.h"
#include "Archive/IndexedArchive.h"

using namespace archive_io;

// The four-iterator std::equal also compares lengths, so a constant of another length would fail
// the test and not be read past its end.
bool ArchiveTrailer::MagicMatchesVersion() const {
    if (version >= 2) {
        return std::equal(magic.begin(), magic.end(), kArchiveMagic.begin(), kArchiveMagic.end());
    }
    return std::all_of(magic.begin(), magic.end(), [](uint8_t b) { return b == kArchiveOldMagicByte; });
}

// The fields take 4 + 4 + 8 + 4 + 4 + 8 + 8 = 40 bytes, which is kArchiveTrailerSize; ReadTrailer
// loads them from the matching offsets 0, 4, 8, 16, 20, 24 and 32.
void AppendTrailer(std::string& out, const ArchiveTrailer& trailer) {
    AppendU32(out, kArchiveFormatVersion);
    AppendU32(out, trailer.trailerSize);
    AppendU64(out, trailer.tableSize);
    AppendU32(out, trailer.count);
    AppendU32(out, trailer.reserved32);
    AppendU64(out, trailer.reserved64);
    out.append(kArchiveMagic);
}

// The engine's reading and writing of single records.

std::string_view IndexedArchive::FileRecordView::Identifier() const {
    return CutAtZero(rawIdentifier.data(), rawIdentifier.size());
}

std::string_view IndexedArchive::FileRecordView::DisplayName() const {
    return CutAtZero(rawDisplayName.data(), rawDisplayName.size());
}

bool IndexedArchive::FileRecordView::IdentifierIs(std::string_view identifier) const {
    // When the prefix matches, the raw name is at least as long as the identifier, so with unequal
    // lengths the index after it is in range. A raw "ab", zero byte, "x" matches "ab", while a raw
    // "abc" does not.
    return rawIdentifier.substr(0, identifier.size()) == identifier &&
           (rawIdentifier.size() == identifier.size() || rawIdentifier[identifier.size()] == '\0');
}

// Copies both names, so the record may outlive the table. reserved2 is not part of the view and
// stays 0.
ArchiveFileRecord IndexedArchive::FileRecordView::ToRecord() const {
    ArchiveFileRecord record;
    record.dataOffset = dataOffset;
    record.storedSize = storedSize;
    record.reserved1 = reserved1;
    record.method = method;
    record.decodedSize = decodedSize;
    record.identifier = std::string(Identifier());
    record.displayName = std::string(DisplayName());
    return record;
}

uint64_t IndexedArchive::WriteFileHeader(std::string& out) {
    out.append(kArchiveHeaderText);
    return kArchiveHeaderText.size();
}

// True means only that the 40 bytes were read; the magic, sizes and count are left for the caller
// to judge.
bool IndexedArchive::ReadTrailer(std::istream& in, uint64_t position, ArchiveTrailer& trailer) {
    char bytes[kArchiveTrailerSize];
    if (!ReadAt(in, position, bytes, sizeof bytes)) {
        return false;
    }
    trailer.version = LoadU32(bytes);
    trailer.trailerSize = LoadU32(bytes + 4);
    trailer.tableSize = LoadU64(bytes + 8);
    trailer.count = LoadU32(bytes + 16);
    trailer.reserved32 = LoadU32(bytes + 20);
    trailer.reserved64 = LoadU64(bytes + 24);
    std::memcpy(trailer.magic.data(), bytes + 32, trailer.magic.size());
    return true;
}

void IndexedArchive::WriteTrailer(std::string& out, const ArchiveTrailer& trailer) { AppendTrailer(out, trailer); }

// The position must not lie beyond the table's end, or the unsigned subtraction would wrap.
// Starting at 0 and advancing only by checked lengths keeps it so.
bool IndexedArchive::ReadBlockRecord(std::string_view table, size_t& position, ArchiveBlockRecord& record) {
    if (table.size() - position < kBlockRecordFixedSize) {
        return false;
    }
    const char* p = table.data() + position;
    const uint32_t nameLength = LoadU32(p + 32);
    if (nameLength > table.size() - position - kBlockRecordFixedSize) {
        return false;
    }
    record.offset = LoadU64(p);
    record.size = LoadU64(p + 8);
    record.reserved1 = LoadU64(p + 16);
    record.reserved2 = LoadU64(p + 24);
    record.name = std::string(CutAtZero(p + kBlockRecordFixedSize, nameLength));
    // Advances by the stored length and not by the shortened name, so the next record is found
    // even when the name holds a zero byte.
    position += kBlockRecordFixedSize + nameLength;
    return true;
}

void IndexedArchive::WriteBlockEntry(std::string& out, const ArchiveBlockRecord& record) {
    AppendU64(out, record.offset);
    AppendU64(out, record.size);
    AppendU64(out, record.reserved1);
    AppendU64(out, record.reserved2);
    AppendU32(out, static_cast<uint32_t>(record.name.size()));
    out.append(record.name);
}

bool IndexedArchive::ReadFileRecord(std::string_view table, size_t& position, FileRecordView& record) {
    if (table.size() - position < kFileRecordFixedSize) {
        return false;
    }
    const char* p = table.data() + position;
    // The lengths are widened to 64 bits so their sum cannot wrap: 0xFFFFFFFF and 2 would add up
    // to 1 in 32 bits and pass the check below.
    const uint64_t identifierLength = LoadU32(p + 44);
    const uint64_t nameLength = LoadU32(p + 48);
    if (identifierLength + nameLength > table.size() - position - kFileRecordFixedSize) {
        return false;
    }
    record.dataOffset = LoadU64(p);
    record.storedSize = LoadU64(p + 8);
    record.reserved1 = LoadU64(p + 16);
    record.method = LoadU32(p + 24);
    record.decodedSize = LoadU64(p + 28);
    record.rawIdentifier = std::string_view(p + kFileRecordFixedSize, identifierLength);
    record.rawDisplayName = std::string_view(p + kFileRecordFixedSize + identifierLength, nameLength);
    position += kFileRecordFixedSize + identifierLength + nameLength;
    return true;
}

void IndexedArchive::WriteFileRecord(std::string& out, const ArchiveFileRecord& record) {
    AppendU64(out, record.dataOffset);
    AppendU64(out, record.storedSize);
    AppendU64(out, record.reserved1);
    AppendU32(out, record.method);
    AppendU64(out, record.decodedSize);
    // These eight bytes fill offsets 36 to 43, which ReadFileRecord skips; without them the two
    // lengths would not lie at 44 and 48.
    AppendU64(out, 0);
    AppendU32(out, static_cast<uint32_t>(record.identifier.size()));
    AppendU32(out, static_cast<uint32_t>(record.displayName.size()));
    out.append(record.identifier);
    out.append(record.displayName);
}

// The table size is summed from EncodedSize, so WriteBlockEntry must append exactly 36 bytes plus
// the name for each record, or a reader would look for the table's start in the wrong place.
void IndexedArchive::WriteBlockTable(std::string& out, const std::vector<ArchiveBlockRecord>& blocks) {
    AppendTableWithTrailer(out, blocks, WriteBlockEntry);
}

