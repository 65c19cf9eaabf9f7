#pragma once
// How a document's file is replaced by a save: a copy of the finished
// archive is made beside the file, stamped, synced and renamed over it, so
// that the file is the old one or the new one whatever happens on the way
// (a crash, a full disk, a size limit).
#include <chrono>
#include <optional>
#include <string>

// Puts a copy of the regular file at sourcePath at targetPath in one step,
// its modification time set to stamp. Answers the modification time as the
// file system keeps it (read back, since a file system may round it); none
// on failure, when targetPath holds what it held before and no temporary
// file is left. The new file keeps the mode of the file it replaces.
// As with WriteFileAtomically, a folder that cannot be synced after the
// rename does not fail the save: the document's new bytes are synced and in
// place (SafeFiles says why that is the answer).
std::optional<std::chrono::system_clock::time_point> ReplaceFileWithCopy(
    const std::string& sourcePath, const std::string& targetPath, std::chrono::system_clock::time_point stamp);
