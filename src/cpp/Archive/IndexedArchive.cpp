#include "Archive/IndexedArchive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <new>
#include <ostream>
#include <set>
#include <utility>

#include <zlib.h>

#include "Archive/FastLzDecoder.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"

namespace {

// Neither codec can expand its input further than this (FastLZ stays below
// 255-fold, deflate below 1032-fold); a recorded decoded size beyond it is a lie.
constexpr uint64_t kFastLzMaxRatio = 256;
constexpr uint64_t kZlibMaxRatio = 1032;

constexpr uint32_t kMethodFastLz = 2;
constexpr uint32_t kMethodZlib = 3;

void AppendU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void AppendU64(std::string& out, uint64_t value) {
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

uint32_t LoadU32(const char* p) { return LoadLittleEndian<uint32_t>(p); }
uint64_t LoadU64(const char* p) { return LoadLittleEndian<uint64_t>(p); }

// A name is taken up to its first zero byte.
std::string_view CutAtZero(const char* p, size_t length) {
    const void* zero = std::memchr(p, 0, length);
    return {p, zero == nullptr ? length : static_cast<size_t>(static_cast<const char*>(zero) - p)};
}

// offset + length lies within [0, limit], without overflowing.
bool RangeFits(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

bool ReadAt(std::istream& in, uint64_t offset, char* destination, uint64_t length) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
        return false;
    }
    in.read(destination, static_cast<std::streamsize>(length));
    return static_cast<uint64_t>(in.gcount()) == length && !in.fail();
}

// A table read whole, in memory that is not first cleared; nothing when the
// memory cannot be had or the bytes cannot be read.
std::unique_ptr<char[]> ReadTable(std::istream& in, uint64_t offset, uint64_t length) {
    std::unique_ptr<char[]> table(new (std::nothrow) char[length == 0 ? 1 : length]);
    if (!table || !ReadAt(in, offset, table.get(), length)) {
        return nullptr;
    }
    return table;
}

std::optional<uint64_t> StreamSize(std::istream& in) {
    if (!in.good()) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (!in || end < 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(end);
}

bool WriteAll(std::ostream& out, const char* bytes, uint64_t length) {
    out.write(bytes, static_cast<std::streamsize>(length));
    return out.good();
}

bool WriteAll(std::ostream& out, const std::string& bytes) { return WriteAll(out, bytes.data(), bytes.size()); }

bool WriteAll(std::ostream& out, const ArchiveDataBuffer& buffer) {
    return buffer.Size() == 0 || WriteAll(out, reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

// The byte range of its source that a put copies: the whole file, or the
// range asked for when the file holds it.
std::optional<std::pair<uint64_t, uint64_t>> SourceRange(std::istream& source, const ArchiveChange& change) {
    const std::optional<uint64_t> size = StreamSize(source);
    if (!size) {
        return std::nullopt;
    }
    if (change.sourceLength == 0) {
        return std::make_pair(uint64_t{0}, *size);
    }
    if (!RangeFits(change.sourceOffset, change.sourceLength, *size)) {
        return std::nullopt;
    }
    return std::make_pair(change.sourceOffset, change.sourceLength);
}

bool SourceIsReadable(const ArchiveChange& change) {
    std::ifstream source = gFileSystemDelegate->openInputStream(change.sourcePath);
    return SourceRange(source, change).has_value();
}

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

bool IsPut(const ArchiveChange& change) { return change.operation == ArchiveChange::Operation::Put; }

bool EnsureDirectory(const std::string& path) {
    return gFileSystemDelegate->isDirectory(path) || gFileSystemDelegate->createDirectory(path);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

std::string_view IndexedArchive::FileRecordView::Identifier() const {
    return CutAtZero(rawIdentifier.data(), rawIdentifier.size());
}

std::string_view IndexedArchive::FileRecordView::DisplayName() const {
    return CutAtZero(rawDisplayName.data(), rawDisplayName.size());
}

bool IndexedArchive::FileRecordView::IdentifierIs(std::string_view identifier) const {
    return rawIdentifier.substr(0, identifier.size()) == identifier &&
           (rawIdentifier.size() == identifier.size() || rawIdentifier[identifier.size()] == '\0');
}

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

void IndexedArchive::WriteTrailer(std::string& out, const ArchiveTrailer& trailer) {
    AppendU32(out, kArchiveFormatVersion);
    AppendU32(out, trailer.trailerSize);
    AppendU64(out, trailer.tableSize);
    AppendU32(out, trailer.count);
    AppendU32(out, trailer.reserved32);
    AppendU64(out, trailer.reserved64);
    out.append(kArchiveMagic);
}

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
    AppendU64(out, 0);
    AppendU32(out, static_cast<uint32_t>(record.identifier.size()));
    AppendU32(out, static_cast<uint32_t>(record.displayName.size()));
    out.append(record.identifier);
    out.append(record.displayName);
}

void IndexedArchive::WriteBlockTable(std::string& out, const std::vector<ArchiveBlockRecord>& blocks) {
    ArchiveTrailer trailer;
    for (const ArchiveBlockRecord& block : blocks) {
        WriteBlockEntry(out, block);
        trailer.tableSize += block.EncodedSize();
    }
    trailer.count = static_cast<uint32_t>(blocks.size());
    WriteTrailer(out, trailer);
}

// ---------------------------------------------------------------------------
// Opening and reading

IndexedArchive::IndexedArchive(std::istream& in) {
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
        return;
    }
    const std::unique_ptr<char[]> table = ReadTable(in, BlockTableStart(), trailer_.tableSize);
    if (!table) {
        return;
    }
    const uint64_t blocksEnd = BlockTableStart();
    std::vector<ArchiveBlockRecord> blocks;
    size_t position = 0;
    for (uint32_t i = 0; i < trailer_.count; ++i) {
        ArchiveBlockRecord block;
        if (!ReadBlockRecord({table.get(), trailer_.tableSize}, position, block) || block.size < kArchiveTrailerSize ||
            !RangeFits(block.offset, block.size, blocksEnd)) {
            return;
        }
        blocks.push_back(std::move(block));
    }
    blocks_ = std::move(blocks);
    tableIntact_ = true;
}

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

const ArchiveBlockRecord* IndexedArchive::FindBlock(const std::string& name) const {
    auto it = std::find_if(blocks_.begin(), blocks_.end(),
                           [&](const ArchiveBlockRecord& block) { return block.name == name; });
    return it == blocks_.end() ? nullptr : &*it;
}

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
    if (blockTrailer.tableSize > block.size - kArchiveTrailerSize ||
        blockTrailer.count > blockTrailer.tableSize / kFileRecordFixedSize) {
        return false;
    }
    const std::unique_ptr<char[]> table =
        ReadTable(in, trailerPosition - blockTrailer.tableSize, blockTrailer.tableSize);
    if (!table) {
        return false;
    }
    // Stored bytes lie between the block's start and its file table.
    const uint64_t dataRegion = block.size - kArchiveTrailerSize - blockTrailer.tableSize;
    size_t position = 0;
    for (uint32_t i = 0; i < blockTrailer.count; ++i) {
        FileRecordView record;
        if (!ReadFileRecord({table.get(), blockTrailer.tableSize}, position, record) ||
            !RangeFits(record.dataOffset, record.storedSize, dataRegion)) {
            return false;
        }
        visit(record);
    }
    return true;
}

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

ArchiveFileLocation IndexedArchive::LocationOf(const ArchiveBlockRecord& block, const ArchiveFileRecord& file) {
    ArchiveFileLocation location;
    location.offset = block.offset + file.dataOffset;
    location.storedSize = file.storedSize;
    location.decodedSize = file.decodedSize;
    location.displayName = file.displayName;
    location.method = file.method;
    return location;
}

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

bool IndexedArchive::FileExists(std::istream& in, const ArchiveFileKey& key) const {
    return LocateFile(in, key).storedSize != 0;
}

std::optional<ArchiveDataBuffer> IndexedArchive::ReadRange(std::istream& in, uint64_t offset, uint64_t length) {
    ArchiveDataBuffer buffer;
    if (!buffer.Allocate(length) ||
        (length != 0 && !ReadAt(in, offset, reinterpret_cast<char*>(buffer.Data()), length))) {
        return std::nullopt;
    }
    return buffer;
}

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

std::optional<ArchiveDataBuffer> IndexedArchive::ReadLocated(std::istream& in, const ArchiveFileLocation& location) {
    if (location.storedSize == 0) {
        return std::nullopt;
    }
    std::optional<ArchiveDataBuffer> stored = ReadRange(in, location.offset, location.storedSize);
    if (!stored) {
        return std::nullopt;
    }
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

ArchiveDataBuffer IndexedArchive::ReadFile(std::istream& in, const ArchiveFileKey& key) const {
    return TryReadFile(in, key).value_or(ArchiveDataBuffer());
}

std::optional<std::optional<ArchiveDataBuffer>> IndexedArchive::PrepareExtraction(std::istream& in,
                                                                                  const ArchiveFileLocation& location) {
    if (location.storedSize == 0) {
        return std::nullopt;
    }
    if (location.method != kMethodFastLz && location.method != kMethodZlib) {
        return std::optional<ArchiveDataBuffer>();  // streamed as stored
    }
    std::optional<ArchiveDataBuffer> decoded = ReadLocated(in, location);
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
    const auto prepared = PrepareExtraction(in, *location);
    return prepared && WriteMember(in, out, *location, *prepared);
}

bool IndexedArchive::CopyBytes(std::istream& in, std::ostream& out, uint64_t offset, uint64_t length) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
        return false;
    }
    const uint64_t wanted = std::min(length, kCopyBufferSize);
    if (copyBufferSize_ < wanted) {
        copyBuffer_.reset(new (std::nothrow) char[wanted]);
        copyBufferSize_ = copyBuffer_ ? wanted : 0;
        if (!copyBuffer_) {
            return false;
        }
    }
    while (length != 0) {
        const uint64_t chunk = std::min(length, copyBufferSize_);
        in.read(copyBuffer_.get(), static_cast<std::streamsize>(chunk));
        if (static_cast<uint64_t>(in.gcount()) != chunk || !WriteAll(out, copyBuffer_.get(), chunk)) {
            return false;
        }
        length -= chunk;
    }
    return true;
}

std::vector<ArchiveMemberLocation> IndexedArchive::LocateBlockFiles(std::istream& in,
                                                                  const std::string& blockName) const {
    std::vector<ArchiveMemberLocation> members;
    const ArchiveBlockRecord* block = FindBlock(blockName);
    if (block == nullptr) {
        return members;
    }
    for (const ArchiveFileRecord& file : ReadBlockDirectory(in, *block).files) {
        members.push_back({file.identifier, LocationOf(*block, file)});
    }
    return members;
}

std::vector<ArchiveFileListing> IndexedArchive::ListBlockFiles(std::istream& in, const std::string& blockName) const {
    std::vector<ArchiveFileListing> rows;
    for (ArchiveMemberLocation& member : LocateBlockFiles(in, blockName)) {
        rows.push_back({blockName, std::move(member.fileIdentifier), std::move(member.location.displayName),
                        member.location.offset, member.location.storedSize});
    }
    return rows;
}

std::vector<ArchiveFileListing> IndexedArchive::ListFiles(std::istream& in) const {
    std::vector<ArchiveFileListing> rows;
    for (const ArchiveBlockRecord& block : blocks_) {
        std::vector<ArchiveFileListing> blockRows = ListBlockFiles(in, block.name);
        rows.insert(rows.end(), std::make_move_iterator(blockRows.begin()), std::make_move_iterator(blockRows.end()));
    }
    return rows;
}

std::vector<ArchiveFileListing> IndexedArchive::ListFilesWithPrefixes(std::istream& in,
                                                                      const std::vector<std::string>& prefixes) const {
    std::vector<ArchiveFileListing> rows = ListFiles(in);
    std::erase_if(rows, [&](const ArchiveFileListing& row) { return !StartsWithAny(row.fileIdentifier, prefixes); });
    return rows;
}

// ---------------------------------------------------------------------------
// Writing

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

std::vector<const ArchiveChange*> IndexedArchive::ChangesForBlock(const std::vector<ArchiveChange>& changes,
                                                                  const std::string& blockName) {
    std::vector<const ArchiveChange*> found;
    for (const ArchiveChange& change : changes) {
        if (change.key.blockName == blockName) {
            found.push_back(&change);
        }
    }
    return found;
}

IndexedArchive::PutResult IndexedArchive::WriteFileData(std::ostream& out, const ArchiveChange& change,
                                                        uint64_t dataOffset, ArchiveFileRecord& record) {
    record = ArchiveFileRecord();
    record.dataOffset = dataOffset;
    record.identifier = change.key.fileIdentifier;
    record.displayName = change.displayName;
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
    if (change.sourceLength == 0 && length <= kWholeReadLimit) {
        const std::optional<ArchiveDataBuffer> whole = ReadRange(source, 0, length);
        if (!whole || !WriteAll(out, *whole)) {
            return PutResult::Failed;
        }
    } else if (!CopyBytes(source, out, offset, length)) {
        return PutResult::Failed;
    }
    record.storedSize = record.decodedSize = length;
    if (change.storedMethod != 0) {
        record.method = change.storedMethod;
        record.decodedSize = change.storedDecodedSize;
    }
    return PutResult::Written;
}

std::optional<uint64_t> IndexedArchive::CopyBlockWithChanges(std::istream& in, std::ostream& out,
                                                             const ArchiveBlockRecord& block,
                                                             const std::vector<const ArchiveChange*>& changes) {
    const ArchiveBlockDirectory directory = ReadBlockDirectory(in, block);
    auto held = [&](const std::string& identifier) {
        return std::any_of(directory.files.begin(), directory.files.end(),
                           [&](const ArchiveFileRecord& file) { return file.identifier == identifier; });
    };
    // A put whose source cannot be read does not displace the entry it names.
    std::vector<bool> usable(changes.size(), true);
    for (size_t i = 0; i < changes.size(); ++i) {
        const ArchiveChange& change = *changes[i];
        if (IsPut(change) && !change.sourcePath.empty() && held(change.key.fileIdentifier)) {
            usable[i] = SourceIsReadable(change);
        }
    }
    auto replaced = [&](const std::string& identifier) {
        for (size_t i = 0; i < changes.size(); ++i) {
            if (usable[i] && changes[i]->key.fileIdentifier == identifier) {
                return true;
            }
        }
        return false;
    };

    std::vector<ArchiveFileRecord> entries;
    uint64_t running = 0;
    for (const ArchiveFileRecord& file : directory.files) {
        if (replaced(file.identifier)) {
            continue;
        }
        if (!CopyBytes(in, out, block.offset + file.dataOffset, file.storedSize)) {
            return std::nullopt;
        }
        ArchiveFileRecord copied = file;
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
    ArchiveTrailer trailer;
    for (const ArchiveFileRecord& entry : entries) {
        WriteFileRecord(tail, entry);
        trailer.tableSize += entry.EncodedSize();
    }
    trailer.count = static_cast<uint32_t>(entries.size());
    WriteTrailer(tail, trailer);
    if (!WriteAll(out, tail)) {
        return std::nullopt;
    }
    return running + trailer.tableSize + kArchiveTrailerSize;
}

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
    std::vector<ArchiveBlockRecord> written = blocks_;
    for (ArchiveBlockRecord& block : written) {
        const std::vector<const ArchiveChange*> blockChanges = ChangesForBlock(changes, block.name);
        uint64_t size = block.size;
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
        block.offset = position;
        block.size = size;
        position += size;
    }
    std::string tail;
    WriteBlockTable(tail, written);
    return WriteAll(out, tail);
}

bool IndexedArchive::CanUpdateInPlace(std::istream& in, const std::vector<ArchiveChange>& changes) const {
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
        if (blocks_[i].offset + blocks_[i].size > last.offset) {
            return false;
        }
    }
    // The rewritten table must be as long as the old one, so that the file never
    // shrinks and leaves stale bytes behind its trailer.
    uint64_t tableSize = 0;
    for (const ArchiveBlockRecord& block : blocks_) {
        tableSize += block.EncodedSize();
    }
    if (tableSize != trailer_.tableSize) {
        return false;
    }

    const ArchiveBlockDirectory directory = ReadBlockDirectory(in, last);
    if (directory.files.empty()) {
        return true;
    }
    if (directory.files.size() != 1 || directory.files.front().identifier != change.key.fileIdentifier) {
        return false;
    }
    const ArchiveTrailer& blockTrailer = directory.trailer;
    if (blockTrailer.tableSize > last.size || blockTrailer.trailerSize > last.size - blockTrailer.tableSize) {
        return false;
    }
    const uint64_t oldRegion = last.size - blockTrailer.tableSize - blockTrailer.trailerSize;
    const uint64_t newSize = change.sourcePath.empty() ? change.data.Size() : 0;
    return oldRegion >= kInPlaceSlack && newSize + kInPlaceSlack >= oldRegion && newSize >= oldRegion * 4 / 5;
}

bool IndexedArchive::WriteZeros(std::ostream& out, uint64_t count) {
    static const char kZeros[65536] = {};
    while (count != 0) {
        const uint64_t chunk = std::min<uint64_t>(count, sizeof kZeros);
        if (!WriteAll(out, kZeros, chunk)) {
            return false;
        }
        count -= chunk;
    }
    return true;
}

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
    const uint64_t tableSize = hasEntry ? record.EncodedSize() : 0;
    const uint64_t natural = (hasEntry ? record.storedSize : 0) + tableSize + kArchiveTrailerSize;
    // The block keeps at least its old size: zeros between the data and the table.
    const uint64_t zeros = block.size > natural ? block.size - natural : 0;
    if (!WriteZeros(out, zeros)) {
        return std::nullopt;
    }
    std::string tail;
    if (hasEntry) {
        WriteFileRecord(tail, record);
    }
    ArchiveTrailer trailer;
    trailer.tableSize = tableSize;
    trailer.count = hasEntry ? 1 : 0;
    WriteTrailer(tail, trailer);
    if (!WriteAll(out, tail)) {
        return std::nullopt;
    }
    return natural + zeros;
}

bool IndexedArchive::UpdateInPlace(std::iostream& io, const std::vector<ArchiveChange>& changes) {
    if (!CanUpdateInPlace(io, changes)) {
        return false;
    }
    std::vector<ArchiveBlockRecord> written = blocks_;
    ArchiveBlockRecord& last = written.back();
    // What the update overwrites (one member's block and the tables behind
    // it), kept so that a write that fails half-way can put it back and the
    // archive stays readable.
    std::string original(static_cast<size_t>(fileSize_ - last.offset), '\0');
    io.clear();
    io.seekg(static_cast<std::streamoff>(last.offset));
    if (!io.read(original.data(), static_cast<std::streamsize>(original.size()))) {
        return false;
    }
    const auto restore = [&] {
        io.clear();
        io.seekp(static_cast<std::streamoff>(last.offset));
        WriteAll(io, original);
        io.flush();
        return false;
    };
    io.seekp(static_cast<std::streamoff>(last.offset));
    if (!io) {
        return restore();
    }
    const std::optional<uint64_t> size = WriteBlockInPlace(io, last, changes.front());
    if (!size) {
        return restore();
    }
    last.size = *size;
    std::string tail;
    WriteBlockTable(tail, written);
    if (!WriteAll(io, tail) || !io.flush()) {
        return restore();
    }
    fileSize_ = last.offset + last.size + tail.size();
    blocks_ = std::move(written);
    return true;
}

// ---------------------------------------------------------------------------
// Folders

bool IndexedArchive::ExtractLocatedToPath(std::istream& in, const ArchiveFileLocation& location,
                                          const std::string& path) {
    // The member is looked at before its destination is opened.
    const auto prepared = PrepareExtraction(in, location);
    if (!prepared) {
        return false;
    }
    std::ofstream out = gFileSystemDelegate->openOutputStream(path);
    if (!out.good()) {
        return false;
    }
    const bool written = WriteMember(in, out, location, *prepared);
    out.close();
    return written && !out.fail();
}

bool IndexedArchive::ExtractBlockToFolder(std::istream& in, const std::string& blockName, const std::string& folder) {
    const ArchiveBlockRecord* block = FindBlock(blockName);
    if (block == nullptr || !EnsureDirectory(folder)) {
        return false;
    }
    bool all = true;
    for (const ArchiveFileRecord& file : ReadBlockDirectory(in, *block).files) {
        if (!IsSafePathComponent(file.identifier) || !IsSafePathComponent(file.displayName)) {
            all = false;
            continue;
        }
        const std::string fileFolder = JoinPath(folder, file.identifier);
        all = EnsureDirectory(fileFolder) &&
              ExtractLocatedToPath(in, LocationOf(*block, file), JoinPath(fileFolder, file.displayName)) && all;
    }
    return all;
}

bool IndexedArchive::ExtractToFolder(std::istream& in, const std::string& folder) {
    Json::Value blocks(Json::arrayValue);
    bool all = true;
    for (const ArchiveBlockRecord& block : blocks_) {
        const std::string blockFolder = JoinPath(folder, block.name);
        Json::Value files(Json::arrayValue);
        for (const ArchiveFileRecord& file : ReadBlockDirectory(in, block).files) {
            // A member whose names cannot be a path is not written, nor listed.
            if (!IsSafePathComponent(block.name) || !IsSafePathComponent(file.identifier)) {
                all = false;
                continue;
            }
            all = EnsureDirectory(blockFolder) &&
                  ExtractLocatedToPath(in, LocationOf(block, file), JoinPath(blockFolder, file.identifier)) && all;
            Json::Value entry(Json::objectValue);
            entry["name"] = file.displayName;
            entry["identifier"] = file.identifier;
            files.append(entry);
        }
        Json::Value entry(Json::objectValue);
        entry["identifier"] = block.name;
        entry["files"] = files;
        blocks.append(entry);
    }
    Json::Value root(Json::objectValue);
    root["blocks"] = blocks;
    return gFileSystemDelegate->writeTextFile(JoinPath(folder, "archive.json"), JsonWriteStyled(root)) && all;
}

bool IndexedArchive::WriteFromFolder(const std::string& folder, std::ostream& out) {
    const std::string description = JoinPath(folder, "archive.json");
    if (!gFileSystemDelegate->fileExists(description)) {
        return false;
    }
    bool readOk = false;
    const std::string text = gFileSystemDelegate->readTextFile(description, readOk);
    if (!readOk) {
        return false;
    }
    const std::optional<Json::Value> root = JsonParse(text);
    if (!root) {
        return false;
    }

    std::vector<std::string> blockNames;
    std::vector<ArchiveChange> changes;
    bool complete = true;
    for (const Json::Value& blockValue : JsonGetArray(*root, "blocks")) {
        const std::string blockName = JsonGetString(blockValue, "identifier");
        blockNames.push_back(blockName);
        for (const Json::Value& fileValue : JsonGetArray(blockValue, "files")) {
            const std::string identifier = JsonGetString(fileValue, "identifier");
            if (!IsSafePathComponent(blockName) || !IsSafePathComponent(identifier)) {
                complete = false;
                continue;
            }
            const std::string source = JoinPath(JoinPath(folder, blockName), identifier);
            if (!gFileSystemDelegate->fileExists(source)) {
                complete = false;
                continue;
            }
            const std::string displayName = JsonGetString(fileValue, "name");
            changes.push_back(ArchiveChange::PutFile({blockName, identifier, displayName}, displayName, source));
        }
    }
    if (!complete) {
        return false;
    }

    const std::string cache = JoinPath(folder, "tmpArchiveCache");
    {
        std::ofstream empty = gFileSystemDelegate->openOutputStream(cache);
        if (!empty.good()) {
            return false;
        }
        const bool written = WriteEmptyArchive(empty, blockNames);
        empty.close();
        if (!written || empty.fail()) {
            gFileSystemDelegate->removeFile(cache);
            return false;
        }
    }
    std::ifstream cacheIn = gFileSystemDelegate->openInputStream(cache);
    bool built = false;
    if (cacheIn.good()) {
        IndexedArchive archive(cacheIn);
        built = archive.CopyWithChanges(cacheIn, out, changes);
    }
    cacheIn.close();
    gFileSystemDelegate->removeFile(cache);
    return built;
}
