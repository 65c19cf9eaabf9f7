#pragma once
// The archive operations on paths: each opens the streams it needs, runs one
// engine operation, closes the streams and answers a plain value. No state is
// kept between calls.
//
// Operations that write a whole file (create, copy, extract one member, build
// from a folder) write a temporary file beside the destination and rename it
// over the destination only once everything was written: a failed call
// leaves the destination as it was. Extracting a member and building from a
// folder make files the user keeps: they sync the file before the rename and
// the folder after it, so that a power cut leaves the old file or the new.
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "Archive/ArchiveTypes.h"
#include "Util/ArchiveDataBuffer.h"

class IndexedArchiver {
public:
    static bool IsValidArchive(const std::string& path, const std::vector<std::string>& blockNames);
    static bool CreateArchive(const std::string& path, const std::vector<std::string>& blockNames);

    // False, with nothing written, when the in-place rule refuses the changes.
    static bool TryUpdateInPlace(const std::string& path, const std::vector<ArchiveChange>& changes,
                                 ArchiveInPlaceSizes sizes = ArchiveInPlaceSizes::Bounded);
    static bool CopyArchiveWithChanges(const std::string& sourcePath, const std::string& destinationPath,
                                       const std::vector<ArchiveChange>& changes);
    static bool PutDataInPlace(const std::string& path, const ArchiveFileKey& key, const ArchiveDataBuffer& buffer);
    static bool PutFileInPlace(const std::string& path, const ArchiveFileKey& key, const std::string& displayName,
                               const std::string& sourceFilePath);
    static bool CopyArchivePuttingData(const std::string& sourcePath, const std::string& destinationPath,
                                       const ArchiveFileKey& key, const ArchiveDataBuffer& buffer);
    static bool CopyArchivePuttingFile(const std::string& sourcePath, const std::string& destinationPath,
                                       const ArchiveFileKey& key, const std::string& displayName,
                                       const std::string& sourceFilePath);
    static bool CopyArchiveErasingFile(const std::string& sourcePath, const std::string& destinationPath,
                                       const ArchiveFileKey& key);

    static std::vector<ArchiveFileListing> ListFiles(const std::string& path);
    static std::vector<ArchiveFileListing> ListFilesWithPrefixes(const std::string& path,
                                                                 const std::vector<std::string>& prefixes);
    static std::vector<ArchiveFileListing> ListFilesInBlocks(const std::string& path, const std::string& blockName);
    // The block's members with how and where they are stored; empty when the
    // archive cannot be opened.
    static std::vector<ArchiveMemberLocation> LocateBlockFiles(const std::string& path, const std::string& blockName);
    // A JSON array of {"blockIdentifier", "fileIdentifier", "name", "size"}, one per row.
    static Json::Value FileListToJsonValue(const std::vector<ArchiveFileListing>& listing);
    // That array as compact text and a line feed.
    static std::string FileListToJson(const std::vector<ArchiveFileListing>& listing);
    static std::string ListFilesAsJson(const std::string& path);
    static std::string ListFilesWithPrefixesAsJson(const std::string& path, const std::vector<std::string>& prefixes);

    static bool FileExists(const std::string& path, const ArchiveFileKey& key);
    // The display name; "" when the archive cannot be opened or the member is absent.
    static std::string GetFileInfo(const std::string& path, const ArchiveFileKey& key);
    // The decoded bytes; an empty buffer when the archive, the member or its bytes cannot be read.
    static ArchiveDataBuffer ReadFile(const std::string& path, const ArchiveFileKey& key);
    // As ReadFile, but nothing when the member is missing, so that missing and empty differ.
    static std::optional<ArchiveDataBuffer> TryReadFile(const std::string& path, const ArchiveFileKey& key);
    static bool ExtractFile(const std::string& path, const ArchiveFileKey& key, const std::string& destinationPath);
    static bool ExtractBlockToFolder(const std::string& path, const std::string& blockName, const std::string& folder);
    static bool ExtractArchive(const std::string& path, const std::string& folder);
    static bool WriteArchiveFromFolder(const std::string& folder, const std::string& destinationPath);
};
