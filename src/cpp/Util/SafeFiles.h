#pragma once
// The helpers that carry the safety of every path and every write.
//
// A name that comes from a document, an archive, a page message, a server
// reply or a file name becomes a path component only through
// IsSafePathComponent. A user's document, an index, a template, a preference
// file or a backup that replaces another is written only through
// WriteFileAtomically, ReplaceFileAtomically or ReplaceFileWithCopy: the file
// at path is then either the old one or the complete new one, never a mix,
// also after a crash.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// False for "", ".", "..", and names holding "/", "\" or NUL.
bool IsSafePathComponent(std::string_view name);

// Every helper below that answers false or nothing for a failed step puts
// the errno value of that step in *error when error is given (EINVAL for a
// path it refuses before any call, EISDIR for a folder where a file must
// be), so that what the user is told names the reason.

// Writes bytes to a new file in path's folder, syncs it, renames it over path
// and syncs the folder. False on any failure before the rename; path then
// still holds what it held before and no temporary file is left. Once the
// synced file is renamed into place the write has succeeded, also when the
// folder cannot be synced after it. The new file keeps the mode of the file
// it replaces (a new name gets 0666 less the umask), or gets mode exactly
// when it is given. The folder must exist.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, int* error = nullptr);
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode, int* error = nullptr);

// The same with the content of the regular file at sourcePath, which is left
// as it is. The new file keeps the mode of the file it replaces, else takes
// the source's.
bool ReplaceFileAtomically(const std::string& path, const std::string& sourcePath, int* error = nullptr);

// How a document's file is replaced by a save: a copy of the regular file at
// sourcePath (the finished archive) is made beside targetPath, its
// modification time set to stamp, synced and renamed over it, so that the
// file is the old one or the new one whatever happens on the way (a crash, a
// full disk, a size limit). Answers the modification time as the file system
// keeps it (read back from the copy, since a file system may round it); the
// caller records that one, never a later look at the file, which another
// program may have written meanwhile. Nothing on failure, when targetPath
// holds what it held before and no temporary file is left. The new file
// keeps the mode of the file it replaces (a new name gets 0666 less the
// umask). A folder that cannot be synced after the rename does not fail the
// save, as with WriteFileAtomically. After a good save, what saves that a
// crash ended left beside the file is removed (RemoveStaleTemporaries).
std::optional<std::chrono::system_clock::time_point> ReplaceFileWithCopy(
    const std::string& sourcePath, const std::string& targetPath, std::chrono::system_clock::time_point stamp,
    int* error = nullptr);

// What is at path itself; a link is not followed.
enum class PathKind { None, File, Folder, Link, Other };
PathKind KindAt(const std::string& path);

// Makes a finished file the file at path: syncs it, renames it over path and
// syncs the folder, as the writers above do with their temporary files (and
// answers as they do). For files that were written elsewhere first (a copy,
// a merge); finishedPath lies in path's folder. False on any failure; path
// then still holds what it held before. Either way no file is left at
// finishedPath.
bool SyncAndRenameIntoPlace(const std::string& finishedPath, const std::string& path, int* error = nullptr);

// A fresh name beside path of the form the writers above give their
// temporary files (".<name>.<16 hexadecimal digits>.tmp"), for a file that
// is built first and then put in place with SyncAndRenameIntoPlace.
std::string TemporaryPathFor(const std::string& path);

// A new file at destinationPath (nothing may be there yet) with the
// contents of the regular file at sourcePath, copied by the kernel where it
// can; not synced (SyncAndRenameIntoPlace does that). Nothing is left at
// destinationPath when it fails.
bool CopyFileContents(const std::string& sourcePath, const std::string& destinationPath, int* error = nullptr);
// The same from what remains of the open file source, the new file getting
// mode (less the umask).
bool CopyDescriptorToNewFile(int source, const std::string& destinationPath, mode_t mode, int* error = nullptr);

// Syncs the regular file at path (a link is refused); false on failure.
bool SyncFile(const std::string& path, int* error = nullptr);

// Makes the entries of the folder durable, where the file system can: some
// cannot sync a folder at all (EINVAL), which is why the writers above let
// no outcome of it decide theirs. WithItsFileSystem first syncs everything
// written to the file system that holds the folder, for a tree written file
// by file.
enum class FolderSync { Entries, WithItsFileSystem };
bool SyncFolder(const std::string& folder, FolderSync what = FolderSync::Entries);

// A regular file held open. Path() names that very file for as long as the
// object lives, whatever happens to its name meanwhile: a save that renames
// another file over it, or a link planted in its place.
class HeldFile {
public:
    // Nothing when path names no regular file, or names a link and links
    // are refused.
    enum class Links { Follow, Refuse };
    static std::optional<HeldFile> Open(const std::string& path, Links links);

    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    const std::string& Path() const { return path_; }

private:
    explicit HeldFile(int fd);

    int fd_ = -1;
    std::string path_;
};

// Removes what writes of the file at path left beside it when a crash ended
// them: regular files named as their temporaries (".<name>.<16 hexadecimal
// digits>.tmp"); links, folders and every other name stay. For a caller
// that writes path alone, after its next successful write (a document's
// save).
void RemoveStaleTemporaries(const std::string& path);

// The whole of the regular file at path. nullopt when it cannot be opened, is
// no regular file, does not fit in memory, holds more than maxBytes (EFBIG,
// also when it grows past them while it is read) or a read fails (a read
// error never passes for the end of the file); *error then holds the errno
// value. The open never waits: a pipe at path is refused at once.
std::optional<std::string> ReadFileContents(const std::string& path, int* error = nullptr,
                                            std::uint64_t maxBytes = UINT64_MAX);
// The same, refusing (ELOOP) a link at path.
std::optional<std::string> ReadFileContentsNoLink(const std::string& path, int* error = nullptr,
                                                  std::uint64_t maxBytes = UINT64_MAX);

// A descriptor of the regular file at path (a link is followed), open for
// reading, for a reader that takes the file as it is at the moment it is
// checked: the open never waits (the open of a pipe waits for a writer, and
// a user may pick a pipe as a document), and anything but a regular file is
// refused (EISDIR for a folder, EINVAL for a pipe, a device or a socket).
// -1 with errno set on failure; with status, the file's status. Reads of a
// regular file never wait, whatever the descriptor's flags.
int OpenRegularFileToRead(const std::string& path, struct stat* status = nullptr);

// Checked descriptor I/O for the file code: all of size bytes, retrying
// short and interrupted writes; false on any error, with errno holding its
// reason (as with the copies below).
bool WriteAllToDescriptor(int fd, const char* data, std::size_t size);

// The one copy under every whole-file and whole-range copy: the kernel copies
// (copy_file_range; file systems that can share extents do so) where the two
// file systems allow it, else reads and writes. Both write at to's position
// and false on any read or write error.
//
// What remains of from, from its position.
bool CopyDescriptorContents(int from, int to);
// length bytes of from starting at offset, leaving from's position as it is;
// also false when from ends before them.
bool CopyDescriptorRange(int from, std::uint64_t offset, std::uint64_t length, int to);
