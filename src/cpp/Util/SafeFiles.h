#pragma once
// The helpers that carry the safety of every path and every write.
//
// A name that comes from a document, an archive, a page message, a server
// reply or a file name becomes a path component only through
// IsSafePathComponent. A user's document, an index, a template, a preference
// file or a backup that replaces another is written only through
// WriteFileAtomically or ReplaceFileAtomically: the file at path is then
// either the old one or the complete new one, never a mix, also after a crash.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// False for "", ".", "..", and names holding "/", "\" or NUL.
bool IsSafePathComponent(std::string_view name);

// Writes bytes to a new file in path's folder, syncs it, renames it over path
// and syncs the folder. False on any failure; path then still holds what it
// held before and no temporary file is left. The new file keeps the mode of
// the file it replaces (a new name gets 0666 less the umask), or gets mode
// exactly when it is given. The folder must exist.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// The same with the content of the regular file at sourcePath, which is left
// as it is. The new file keeps the mode of the file it replaces, else takes
// the source's.
bool ReplaceFileAtomically(const std::string& path, const std::string& sourcePath);

// The whole of the regular file at path. nullopt when it cannot be opened, is
// no regular file, does not fit in memory or a read fails (a read error never
// passes for the end of the file); *error then holds the errno value.
std::optional<std::string> ReadFileContents(const std::string& path, int* error = nullptr);

// Checked descriptor I/O for the file code: all of size bytes, retrying
// short and interrupted writes; false on any error.
bool WriteAllToDescriptor(int fd, const char* data, std::size_t size);

// Copies what remains of from into to, in the kernel where the file systems
// allow it; false on any read or write error.
bool CopyDescriptorContents(int from, int to);
