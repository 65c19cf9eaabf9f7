#pragma once
// Reads and writes indexed archives on byte streams. An object is made on the
// input stream of one operation: it reads the archive trailer and the block
// table, and every operation takes the stream it works on.
//
// Everything read from the file is outside input: every offset, size, count
// and length is checked against what the file can hold before anything is
// allocated or read, and blocks, or members of one block, that share stored
// bytes are refused. A damaged table reads as empty; a damaged member reads
// as absent.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Archive/ArchiveRecords.h"
#include "Archive/ArchiveTypes.h"
#include "Util/ArchiveDataBuffer.h"

class IndexedArchive {
public:
    // Copies between files are made by the kernel; streams of other kinds
    // are copied in chunks of at most this.
    static constexpr uint64_t kCopyBufferSize = 10485760;
    // The in-place update keeps a data region only within this slack.
    static constexpr uint64_t kInPlaceSlack = 524288;
    // No member decodes to more than this, whatever its entry says.
    static constexpr uint64_t kMaxDecodedSize = uint64_t{1} << 30;

    explicit IndexedArchive(std::istream& in);

    // The validity test: a trailer whose magic matches its version, an intact
    // block table, and every named block present.
    static bool HasBlocks(std::istream& in, const std::vector<std::string>& names);

    ArchiveBlockDirectory ReadBlockDirectory(std::istream& in, const ArchiveBlockRecord& block) const;
    ArchiveFileLocation LocateFile(std::istream& in, const ArchiveFileKey& key) const;
    bool FileExists(std::istream& in, const ArchiveFileKey& key) const;
    // The decoded bytes; an empty buffer when absent or unreadable.
    ArchiveDataBuffer ReadFile(std::istream& in, const ArchiveFileKey& key) const;
    // As ReadFile, but nothing when the member is absent, stored with length
    // 0 or cannot be decoded, so that an empty member and a missing one differ.
    std::optional<ArchiveDataBuffer> TryReadFile(std::istream& in, const ArchiveFileKey& key) const;
    bool ExtractFile(std::istream& in, std::ostream& out, const ArchiveFileKey& key);

    std::vector<ArchiveFileListing> ListFiles(std::istream& in) const;
    std::vector<ArchiveFileListing> ListBlockFiles(std::istream& in, const std::string& blockName) const;
    // The members of the first block of the name, in table order, with their
    // storage method and decoded size; empty when there is no such block.
    std::vector<ArchiveMemberLocation> LocateBlockFiles(std::istream& in, const std::string& blockName) const;
    std::vector<ArchiveFileListing> ListFilesWithPrefixes(std::istream& in,
                                                          const std::vector<std::string>& prefixes) const;

    // Writers answer false when a write, or a read they depend on, failed.
    static bool WriteEmptyArchive(std::ostream& out, const std::vector<std::string>& blockNames);
    // Refuses (false) a source that is not a valid archive.
    bool CopyWithChanges(std::istream& in, std::ostream& out, const std::vector<ArchiveChange>& changes);
    bool CanUpdateInPlace(std::istream& in, const std::vector<ArchiveChange>& changes,
                          ArchiveInPlaceSizes sizes = ArchiveInPlaceSizes::Bounded) const;
    // A write that fails half-way puts back what it overwrote (the caller
    // cuts off what grew past the old end). That needs an unbuffered stream:
    // a buffer would keep the refused bytes and fail the putting back too.
    bool UpdateInPlace(std::iostream& io, const std::vector<ArchiveChange>& changes,
                       ArchiveInPlaceSizes sizes = ArchiveInPlaceSizes::Bounded);

    // Names from the archive become path components only when they are safe
    // ones; a member with another name fails and is not written.
    bool ExtractBlockToFolder(std::istream& in, const std::string& blockName, const std::string& folder);
    bool ExtractToFolder(std::istream& in, const std::string& folder);
    static bool WriteFromFolder(const std::string& folder, std::ostream& out);

    const ArchiveTrailer& Trailer() const { return trailer_; }
    const std::vector<ArchiveBlockRecord>& Blocks() const { return blocks_; }

private:
    // One file-table entry as it lies in the table bytes. The names are cut at
    // their first zero only when asked for: a lookup compares without cutting.
    struct FileRecordView {
        uint64_t dataOffset = 0;
        uint64_t storedSize = 0;
        uint64_t reserved1 = 0;
        uint32_t method = 0;
        uint64_t decodedSize = 0;
        std::string_view rawIdentifier;
        std::string_view rawDisplayName;

        std::string_view Identifier() const;
        std::string_view DisplayName() const;
        // Identifier() == identifier, for an identifier without zero bytes.
        bool IdentifierIs(std::string_view identifier) const;
        ArchiveFileRecord ToRecord() const;
    };
    enum class PutResult { Written, SourceUnavailable, Failed };

    // A trailer of the right magic over an intact block table.
    bool IsValid() const { return tableIntact_ && trailer_.MagicMatchesVersion(); }
    const ArchiveBlockRecord* FindBlock(const std::string& name) const;
    uint64_t BlockTableStart() const { return fileSize_ - kArchiveTrailerSize - trailer_.tableSize; }
    // Reads the block's trailer and file table and hands each entry to
    // `visit`. False when the table is damaged (members that share stored
    // bytes included); what was visited then counts for nothing.
    template <typename Visit>
    bool WalkFileTable(std::istream& in, const ArchiveBlockRecord& block, ArchiveTrailer& blockTrailer,
                       Visit&& visit) const;
    std::optional<ArchiveFileLocation> FindFile(std::istream& in, const ArchiveFileKey& key) const;
    static ArchiveFileLocation LocationOf(const ArchiveBlockRecord& block, const ArchiveFileRecord& file);
    std::vector<ArchiveMemberLocation> MembersOf(std::istream& in, const ArchiveBlockRecord& block) const;
    void AppendListing(std::istream& in, const ArchiveBlockRecord& block, std::vector<ArchiveFileListing>& rows) const;
    static std::optional<ArchiveDataBuffer> ReadLocated(std::istream& in, const ArchiveFileLocation& location);
    // For extraction: nothing when the member is absent or cannot be decoded;
    // else its decoded bytes, or none when its stored bytes are streamed as they are.
    static std::optional<std::optional<ArchiveDataBuffer>> PrepareExtraction(std::istream& in,
                                                                             const ArchiveFileLocation& location);
    bool WriteMember(std::istream& in, std::ostream& out, const ArchiveFileLocation& location,
                     const std::optional<ArchiveDataBuffer>& decoded);
    bool ExtractLocatedToPath(std::istream& in, const ArchiveFileLocation& location, const std::string& path);

    static uint64_t WriteFileHeader(std::string& out);
    static bool ReadTrailer(std::istream& in, uint64_t position, ArchiveTrailer& trailer);
    static void WriteTrailer(std::string& out, const ArchiveTrailer& trailer);
    static bool ReadBlockRecord(std::string_view table, size_t& position, ArchiveBlockRecord& record);
    static void WriteBlockEntry(std::string& out, const ArchiveBlockRecord& record);
    static bool ReadFileRecord(std::string_view table, size_t& position, FileRecordView& record);
    static void WriteFileRecord(std::string& out, const ArchiveFileRecord& record);
    static void WriteBlockTable(std::string& out, const std::vector<ArchiveBlockRecord>& blocks);

    std::optional<uint64_t> CopyBlockWithChanges(std::istream& in, std::ostream& out, const ArchiveBlockRecord& block,
                                                 const std::vector<const ArchiveChange*>& changes);
    std::optional<uint64_t> WriteBlockInPlace(std::ostream& out, const ArchiveBlockRecord& block,
                                              const ArchiveChange& change);
    PutResult WriteFileData(std::ostream& out, const ArchiveChange& change, uint64_t dataOffset,
                            ArchiveFileRecord& record);
    bool CopyBytes(std::istream& in, std::ostream& out, uint64_t offset, uint64_t length);
    static std::optional<ArchiveDataBuffer> ReadRange(std::istream& in, uint64_t offset, uint64_t length);
    static std::optional<ArchiveDataBuffer> DecodeData(const ArchiveDataBuffer& stored, uint64_t decodedSize);
    static std::optional<ArchiveDataBuffer> DecodeFastLZ(const ArchiveDataBuffer& stored, uint64_t decodedSize);
    static std::optional<ArchiveDataBuffer> DecodeZlib(const ArchiveDataBuffer& stored, uint64_t decodedSize);
    static bool WriteZeros(std::ostream& out, uint64_t count);
    using ChangesByBlock = std::unordered_map<std::string_view, std::vector<const ArchiveChange*>>;
    static ChangesByBlock ChangesForBlocks(const std::vector<ArchiveChange>& changes);

    uint64_t fileSize_ = 0;
    bool tableIntact_ = false;  // the trailer was read and the block table fits the file
    ArchiveTrailer trailer_;
    std::vector<ArchiveBlockRecord> blocks_;
    // Allocated by the first copy that needs it, at the size it needs (at most kCopyBufferSize).
    std::unique_ptr<char[]> copyBuffer_;
    uint64_t copyBufferSize_ = 0;
};
