#pragma once
// Values that travel between the archive engine, the archive operations and
// their callers.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Archive/ArchiveRecords.h"
#include "Util/ArchiveDataBuffer.h"

// How far the new data of an in-place update may differ in size from the
// old: within the slack and four fifths of the old data region (every
// document), or not at all bounded (files of this program's own that are
// only ever read whole, such as the backups' latest copy: the region keeps
// the largest size it ever had).
enum class ArchiveInPlaceSizes { Bounded, Any };

// Names one member: lookups use the block name and the file identifier; the
// display name is carried along.
struct ArchiveFileKey {
    std::string blockName;
    std::string fileIdentifier;
    std::string displayName;
};

struct ArchiveFileLocation;

// One put or erase, in one of four forms (see the factory functions).
struct ArchiveChange {
    enum class Operation : uint32_t { Put = 1, Erase = 2 };

    ArchiveFileKey key;
    Operation operation = Operation::Put;
    std::string displayName;  // of the new file-table entry
    std::string sourcePath;   // empty: the bytes come from `data`
    ArchiveDataBuffer data;
    uint64_t sourceOffset = 0;
    uint64_t sourceLength = 0;  // 0: the whole source file
    // Writes the bytes of a put made by its caller (streamed from elsewhere)
    // to the archive's stream; answers how many, or nothing when it failed.
    using Producer = std::function<std::optional<uint64_t>(std::ostream&)>;
    Producer producer;
    // How the moved bytes are stored, for a range taken from another archive:
    // the entry keeps that member's method and decoded size (0: as stored).
    uint32_t storedMethod = 0;
    uint64_t storedDecodedSize = 0;

    // The buffer's bytes, under the buffer's name.
    static ArchiveChange PutData(const ArchiveFileKey& key, const ArchiveDataBuffer& buffer);
    static ArchiveChange PutFile(const ArchiveFileKey& key, const std::string& displayName,
                                 const std::string& sourcePath);
    // Stored bytes moved from one file into the archive as they are, without decoding.
    static ArchiveChange PutFileRange(const ArchiveFileKey& key, const std::string& displayName,
                                      const std::string& sourcePath, uint64_t offset, uint64_t length);
    // A member's stored bytes moved from another archive, keeping its
    // storage method and decoded size, so encoded members move still encoded.
    static ArchiveChange PutStoredMember(const ArchiveFileKey& key, const std::string& sourceArchivePath,
                                         const ArchiveFileLocation& location);
    // Bytes that producer writes, for data that is neither in memory nor in a file.
    static ArchiveChange PutProduced(const ArchiveFileKey& key, const std::string& displayName, Producer producer);
    static ArchiveChange Erase(const ArchiveFileKey& key);
};

// Where a member's stored bytes lie; all numbers 0 and the name empty when not found.
struct ArchiveFileLocation {
    uint64_t offset = 0;  // absolute, in the archive file
    uint64_t storedSize = 0;
    uint64_t decodedSize = 0;
    std::string displayName;
    uint32_t method = 0;
};

// One member of a block and where its stored bytes lie.
struct ArchiveMemberLocation {
    std::string fileIdentifier;
    ArchiveFileLocation location;
};

// One row of a listing.
struct ArchiveFileListing {
    std::string blockName;
    std::string fileIdentifier;
    std::string displayName;
    uint64_t offset = 0;  // absolute offset of the stored bytes
    uint64_t storedSize = 0;
};

// A block's trailer and file table.
struct ArchiveBlockDirectory {
    ArchiveTrailer trailer;
    std::vector<ArchiveFileRecord> files;
    ArchiveBlockRecord block;
};
