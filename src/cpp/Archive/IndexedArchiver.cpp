/*
 * Carries out archive operations given as paths by running the stream engine, IndexedArchive, on
 * files it opens and closes itself. Reads go through WithArchive, which builds the engine on the
 * opened file and passes both to a lambda. Whole-file writes go through WriteReplacing, whose
 * lambda fills a temporary's stream, and a copy joins the two halves by holding the source open
 * meanwhile. TryUpdateInPlace stands apart: it opens the descriptor itself and changes the archive
 * directly. The one-member helpers wrap a single ArchiveChange for either route. A refused
 * in-place update does not turn into a copy here; the caller chooses the route.
 */
#include "Archive/IndexedArchiver.h"

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "Archive/ArchiveInputFile.h"
#include "Archive/IndexedArchive.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/JsonUtils.h"
#include "Util/SafeFiles.h"

namespace {

// The program's own working files need no sync; a file the user keeps does,
// or a power cut could leave it empty where the old one was.
enum class Placing { Rename, SyncAndRename };

// Writes the file through a temporary beside it and renames it into place
// only when `write` and the close succeeded.
bool WriteReplacing(const std::string& destination, Placing placing,
                    const std::function<bool(std::ostream&)>& write) {
    // A name beside the destination that no one else uses: same folder, same device.
    const std::string temporary = TemporaryPathFor(destination);
    std::ofstream out = gFileSystemDelegate->openOutputStream(temporary);
    if (!out.good()) {
        return false;
    }
    // Closing flushes what the stream still buffers, so a full disk may show only then. That is
    // why the stream state is tested after close and not just after write.
    bool written = write(out);
    out.close();
    written = written && !out.fail();
    if (written && placing == Placing::SyncAndRename) {
        return SyncAndRenameIntoPlace(temporary, destination);  // removes the temporary when it fails
    }
    // Reached by plain renames, and also by a failed write under SyncAndRename. The && keeps a
    // half-written temporary from being renamed over the destination, and both cases then share
    // the removal below.
    written = written && std::rename(temporary.c_str(), destination.c_str()) == 0;
    if (!written) {
        gFileSystemDelegate->removeFile(temporary);
    }
    return written;
}

// Runs `use` on the archive at the path; `fallback` when it cannot be opened.
template <typename Result, typename Use>
Result WithArchive(const std::string& path, Result fallback, Use&& use) {
    // Owns the stream that the engine and the lambda work on, so it has to live until use has
    // returned. Results therefore go back by value and must not refer to the stream.
    const std::unique_ptr<ArchiveInputFile> file = ArchiveInputFile::Open(path);
    if (!file) {
        return fallback;
    }
    std::istream& in = file->Stream();
    IndexedArchive archive(in);
    return use(archive, in);
}

}  // namespace

// A file that cannot be opened counts as invalid. With no block names given, only the trailer and
// the block table are tested.
bool IndexedArchiver::IsValidArchive(const std::string& path, const std::vector<std::string>& blockNames) {
    const std::unique_ptr<ArchiveInputFile> file = ArchiveInputFile::Open(path);
    return file && IndexedArchive::HasBlocks(file->Stream(), blockNames);
}

// A file already at the path is replaced by the new empty archive; its members are not carried
// over.
bool IndexedArchiver::CreateArchive(const std::string& path, const std::vector<std::string>& blockNames) {
    return WriteReplacing(path, Placing::Rename,
                          [&](std::ostream& out) { return IndexedArchive::WriteEmptyArchive(out, blockNames); });
}

bool IndexedArchiver::TryUpdateInPlace(const std::string& path, const std::vector<ArchiveChange>& changes,
                                       ArchiveInPlaceSizes sizes) {
    // Read and write, neither creating nor emptying the file, and never
    // through a link: the archives changed in place are this program's own.
    // A path holding a NUL would name another file once cut there.
    if (path.find('\0') != std::string::npos) {
        return false;
    }
    // Without O_CREAT a missing archive fails here and is not made. O_CLOEXEC keeps the descriptor
    // from passing to a program started by exec while the update runs.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Taken before the first write, because its st_size is the old end of file that a failed
    // update is cut back to. The type check matters since devices and pipes can also be opened for
    // reading and writing, but have no such end.
    struct stat before {};
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(fd);
        return false;
    }
    bool updated = false;
    {
        // Unbuffered: bytes that a full device refused must not stay pending
        // in the stream, or every later write, the putting back of what the
        // update overwrote included, would fail on them first. The buffer
        // closes the descriptor.
        __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::out | std::ios::binary, 1);
        std::iostream io(&buffer);
        IndexedArchive archive(io);
        // The flush runs only after a successful update, and its failure counts as a failed
        // update.
        updated = archive.UpdateInPlace(io, changes, sizes) && io.flush();
        if (!updated) {
            // A failed update has put back the bytes it overwrote; what it
            // wrote past the old end must go too, or the trailer would not be
            // the file's last bytes.
            struct stat after {};
            // If the file was 1000 bytes and the failed update reached 1300, it is cut back to
            // 1000; if it never grew, it is left alone. This must come before buffer.close(),
            // while fd is still open.
            if (::fstat(fd, &after) == 0 && after.st_size > before.st_size) {
                (void)::ftruncate(fd, before.st_size);
            }
        }
        // close() stands first so that it runs even when updated is already false; with the
        // operands swapped, && would skip it. An error on closing also makes the answer false.
        updated = buffer.close() != nullptr && updated;
    }
    return updated;
}

bool IndexedArchiver::CopyArchiveWithChanges(const std::string& sourcePath, const std::string& destinationPath,
                                             const std::vector<ArchiveChange>& changes) {
    // Opened before the temporary is made, so a missing source leaves nothing behind. The output
    // goes to a separate file that is renamed only after the copy is complete, so the destination
    // may be the source path itself.
    const std::unique_ptr<ArchiveInputFile> file = ArchiveInputFile::Open(sourcePath);
    if (!file) {
        return false;
    }
    std::istream& in = file->Stream();
    IndexedArchive archive(in);
    return WriteReplacing(destinationPath, Placing::Rename,
                          [&](std::ostream& out) { return archive.CopyWithChanges(in, out, changes); });
}

// Uses the default Bounded rule, as PutFileInPlace does. A caller that needs
// ArchiveInPlaceSizes::Any has to call TryUpdateInPlace.
bool IndexedArchiver::PutDataInPlace(const std::string& path, const ArchiveFileKey& key,
                                     const ArchiveDataBuffer& buffer) {
    return TryUpdateInPlace(path, {ArchiveChange::PutData(key, buffer)});
}

bool IndexedArchiver::PutFileInPlace(const std::string& path, const ArchiveFileKey& key, const std::string& displayName,
                                     const std::string& sourceFilePath) {
    return TryUpdateInPlace(path, {ArchiveChange::PutFile(key, displayName, sourceFilePath)});
}

bool IndexedArchiver::CopyArchivePuttingData(const std::string& sourcePath, const std::string& destinationPath,
                                             const ArchiveFileKey& key, const ArchiveDataBuffer& buffer) {
    return CopyArchiveWithChanges(sourcePath, destinationPath, {ArchiveChange::PutData(key, buffer)});
}

bool IndexedArchiver::CopyArchivePuttingFile(const std::string& sourcePath, const std::string& destinationPath,
                                             const ArchiveFileKey& key, const std::string& displayName,
                                             const std::string& sourceFilePath) {
    return CopyArchiveWithChanges(sourcePath, destinationPath,
                                  {ArchiveChange::PutFile(key, displayName, sourceFilePath)});
}

// Erasing has no in-place counterpart among the one-member helpers; this one rewrites the archive
// without the member.
bool IndexedArchiver::CopyArchiveErasingFile(const std::string& sourcePath, const std::string& destinationPath,
                                             const ArchiveFileKey& key) {
    return CopyArchiveWithChanges(sourcePath, destinationPath, {ArchiveChange::Erase(key)});
}

// An archive that cannot be opened and one without members both give an empty list. IsValidArchive
// tells them apart.
std::vector<ArchiveFileListing> IndexedArchiver::ListFiles(const std::string& path) {
    return WithArchive(path, std::vector<ArchiveFileListing>(),
                       [](IndexedArchive& archive, std::istream& in) { return archive.ListFiles(in); });
}

std::vector<ArchiveFileListing> IndexedArchiver::ListFilesWithPrefixes(const std::string& path,
                                                                       const std::vector<std::string>& prefixes) {
    return WithArchive(path, std::vector<ArchiveFileListing>(), [&](IndexedArchive& archive, std::istream& in) {
        return archive.ListFilesWithPrefixes(in, prefixes);
    });
}

std::vector<ArchiveFileListing> IndexedArchiver::ListFilesInBlocks(const std::string& path,
                                                                   const std::string& blockName) {
    return WithArchive(path, std::vector<ArchiveFileListing>(), [&](IndexedArchive& archive, std::istream& in) {
        return archive.ListBlockFiles(in, blockName);
    });
}

// The file is closed again on return, so the offsets hold only until the archive at the path is
// changed or replaced.
std::vector<ArchiveMemberLocation> IndexedArchiver::LocateBlockFiles(const std::string& path,
                                                                   const std::string& blockName) {
    return WithArchive(path, std::vector<ArchiveMemberLocation>(), [&](IndexedArchive& archive, std::istream& in) {
        return archive.LocateBlockFiles(in, blockName);
    });
}

Json::Value IndexedArchiver::FileListToJsonValue(const std::vector<ArchiveFileListing>& listing) {
    // Typed as an array from the start, so that an empty listing becomes [] and not null.
    Json::Value rows(Json::arrayValue);
    for (const ArchiveFileListing& row : listing) {
        Json::Value entry(Json::objectValue);
        entry["blockIdentifier"] = row.blockName;
        entry["fileIdentifier"] = row.fileIdentifier;
        entry["name"] = row.displayName;
        // This is the stored size, not the decoded one: a member of 1000 bytes stored in 300 is
        // listed as 300. The cast selects the 64-bit JSON integer, so sizes above 4294967295 keep
        // their value.
        entry["size"] = Json::UInt64(row.storedSize);
        rows.append(entry);
    }
    return rows;
}

std::string IndexedArchiver::FileListToJson(const std::vector<ArchiveFileListing>& listing) {
    return JsonWriteCompact(FileListToJsonValue(listing));
}

std::string IndexedArchiver::ListFilesAsJson(const std::string& path) { return FileListToJson(ListFiles(path)); }

std::string IndexedArchiver::ListFilesWithPrefixesAsJson(const std::string& path,
                                                         const std::vector<std::string>& prefixes) {
    return FileListToJson(ListFilesWithPrefixes(path, prefixes));
}

bool IndexedArchiver::FileExists(const std::string& path, const ArchiveFileKey& key) {
    return WithArchive(path, false,
                       [&](IndexedArchive& archive, std::istream& in) { return archive.FileExists(in, key); });
}

// A member whose display name is empty gives the same answer as an absent one; FileExists
// separates the two.
std::string IndexedArchiver::GetFileInfo(const std::string& path, const ArchiveFileKey& key) {
    return WithArchive(path, std::string(), [&](IndexedArchive& archive, std::istream& in) {
        return archive.LocateFile(in, key).displayName;
    });
}

ArchiveDataBuffer IndexedArchiver::ReadFile(const std::string& path, const ArchiveFileKey& key) {
    return TryReadFile(path, key).value_or(ArchiveDataBuffer());
}

// The empty fallback makes an archive that cannot be opened look like a missing member to the
// caller.
std::optional<ArchiveDataBuffer> IndexedArchiver::TryReadFile(const std::string& path, const ArchiveFileKey& key) {
    return WithArchive(path, std::optional<ArchiveDataBuffer>(),
                       [&](IndexedArchive& archive, std::istream& in) { return archive.TryReadFile(in, key); });
}

bool IndexedArchiver::ExtractFile(const std::string& path, const ArchiveFileKey& key,
                                  const std::string& destinationPath) {
    // Finding the member does not prove that it can be decoded. If ExtractFile then fails,
    // WriteReplacing drops the temporary and the destination stays as it was.
    return WithArchive(path, false, [&](IndexedArchive& archive, std::istream& in) {
        // Nothing is created for a member that is not there.
        return archive.FileExists(in, key) &&
               WriteReplacing(destinationPath, Placing::SyncAndRename,
                              [&](std::ostream& out) { return archive.ExtractFile(in, out, key); });
    });
}

// No temporary is made at this level, here or in ExtractArchive; placing the individual files is
// left to the engine.
bool IndexedArchiver::ExtractBlockToFolder(const std::string& path, const std::string& blockName,
                                           const std::string& folder) {
    return WithArchive(path, false, [&](IndexedArchive& archive, std::istream& in) {
        return archive.ExtractBlockToFolder(in, blockName, folder);
    });
}

bool IndexedArchiver::ExtractArchive(const std::string& path, const std::string& folder) {
    return WithArchive(path, false,
                       [&](IndexedArchive& archive, std::istream& in) { return archive.ExtractToFolder(in, folder); });
}

// There is no source archive to open, so the engine's static writer is called without an
// IndexedArchive object.
bool IndexedArchiver::WriteArchiveFromFolder(const std::string& folder, const std::string& destinationPath) {
    return WriteReplacing(destinationPath, Placing::SyncAndRename,
                          [&](std::ostream& out) { return IndexedArchive::WriteFromFolder(folder, out); });
}
