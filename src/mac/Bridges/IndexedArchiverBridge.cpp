/*
 * Passes each archive call straight to the IndexedArchiver function that does the work and returns
 * its result unchanged, holding no state between calls. What the methods add is the translation of
 * arguments: callers name the file before its block and often before the archive, while
 * IndexedArchiver takes the archive first and the block ahead of the file.
 */
#include "Bridges/IndexedArchiverBridge.h"

#include "Archive/IndexedArchiver.h"

bool IndexedArchiverBridge::extractArchive(const std::string& archivePath, const std::string& folder) {
    return IndexedArchiver::ExtractArchive(archivePath, folder);
}

bool IndexedArchiverBridge::writeArchive(const std::string& archivePath, const std::string& folder) {
    // The two paths change places here. Both are plain strings, so the compiler would accept the
    // wrong order without a word.
    return IndexedArchiver::WriteArchiveFromFolder(folder, archivePath);
}

std::optional<ArchiveDataBuffer> IndexedArchiverBridge::readFile(const std::string& fileId,
                                                                 const std::string& blockName,
                                                                 const std::string& archivePath) {
    // The braces build the member's key in the order block, file, the reverse of this method's
    // parameters.
    return IndexedArchiver::TryReadFile(archivePath, {blockName, fileId, ""});
}

bool IndexedArchiverBridge::extractFile(const std::string& fileId, const std::string& blockName,
                                        const std::string& archivePath, const std::string& destinationPath) {
    return IndexedArchiver::ExtractFile(archivePath, {blockName, fileId, ""}, destinationPath);
}

Json::Value IndexedArchiverBridge::listFilesInArchive(const std::string& archivePath) {
    return IndexedArchiver::FileListToJsonValue(IndexedArchiver::ListFiles(archivePath));
}

Json::Value IndexedArchiverBridge::listFilesInArchive(const std::string& archivePath,
                                                      const std::vector<std::string>& prefixes) {
    // Same conversion as the overload without prefixes, so callers get one JSON shape from both.
    return IndexedArchiver::FileListToJsonValue(IndexedArchiver::ListFilesWithPrefixes(archivePath, prefixes));
}

std::string IndexedArchiverBridge::listFilesInArchiveAsJson(const std::string& archivePath) {
    return IndexedArchiver::ListFilesAsJson(archivePath);
}

std::string IndexedArchiverBridge::listFilesInArchiveAsJson(const std::string& archivePath,
                                                            const std::vector<std::string>& prefixes) {
    return IndexedArchiver::ListFilesWithPrefixesAsJson(archivePath, prefixes);
}
