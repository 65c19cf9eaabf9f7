#pragma once
// The archive operations for the shell: static methods only, each one
// archive operation with its arguments in the shell's order (the archive
// first in writeArchive, the file identifier before the block name).
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "Util/ArchiveDataBuffer.h"

class IndexedArchiverBridge {
public:
    IndexedArchiverBridge() = delete;

    static bool extractArchive(const std::string& archivePath, const std::string& folder);
    static bool writeArchive(const std::string& archivePath, const std::string& folder);

    // The member's decoded bytes, as read (no copy); nothing when the archive,
    // the block or the member is missing, stored with length 0 or unreadable.
    static std::optional<ArchiveDataBuffer> readFile(const std::string& fileId, const std::string& blockName,
                                                     const std::string& archivePath);
    static bool extractFile(const std::string& fileId, const std::string& blockName, const std::string& archivePath,
                            const std::string& destinationPath);

    // Arrays of {"blockIdentifier", "fileIdentifier", "name", "size"}; empty
    // when the archive cannot be opened.
    static Json::Value listFilesInArchive(const std::string& archivePath);
    static Json::Value listFilesInArchive(const std::string& archivePath, const std::vector<std::string>& prefixes);
    static std::string listFilesInArchiveAsJson(const std::string& archivePath);
    static std::string listFilesInArchiveAsJson(const std::string& archivePath,
                                                const std::vector<std::string>& prefixes);
};
