#pragma once
// Keeps one veradure document on disk while its window is open. The user's
// file is copied into a private working folder; the veradure JSON and the
// attachments are changed in that copy, and each save copies the current
// working archive (CurrentPath) over the user's file. Attachments that the
// veradure stops listing move into a second archive of erased attachments
// and come back from it when it lists them again.
//
// Each of the two archives has a current and a spare path. A change that
// cannot be made in place is written as a copy to the spare path, and the
// two paths exchange roles only once that copy is complete: a failed change
// answers false and leaves the previous archive current.
//
// Operations of one archiver must not overlap; the caller serialises them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Archive/ArchiveDifference.h"
#include "Archive/ArchiveTypes.h"
#include "Util/ArchiveDataBuffer.h"

class OVZipReader;

class VeradureArchiver {
public:
    // The folder must exist; two empty working archives are made in it.
    explicit VeradureArchiver(const std::string& workingDirectory);

    // A veradure archive is loaded as it is (isVersion2 false); any other
    // file goes to the older zip import (isVersion2 true).
    bool LoadUnknownFile(const std::string& path, bool& isVersion2);
    // The main working archive becomes a copy of the archive at path.
    bool LoadArchive(const std::string& path);
    // Imports the older zip form: its "veradure.json" and its other files.
    bool LoadV2Zip(const std::string& zipPath);

    // The stored JSON text as it is; "" when there is none. Sets the file version.
    std::string ReadVeradureJson();
    std::int64_t GetFileVersion() const;
    // Stores the text (JSON or not) as the veradure and sets the file version.
    bool UpdateVeradureJson(const std::string& json);

    // From the main working archive, else from the erased attachments; an
    // empty buffer when neither holds it.
    ArchiveDataBuffer ReadAttachment(const std::string& fileId);
    bool ExtractAttachment(const std::string& fileId, const std::string& destinationPath);
    // cacheFolder/fileId/display name, extracted once; "" when the main
    // working archive has no such attachment or it cannot be written. Names
    // that are not single safe path components never reach the path.
    std::string ExtractAttachmentToCacheFolder(const std::string& fileId, const std::string& cacheFolder);
    // folder/fileId/display name for every attachment of the main working archive.
    bool ExtractAttachmentsToFolder(const std::string& folder);
    bool AddAttachment(const std::string& fileId, const std::string& displayName, const std::string& sourcePath);
    // Moves the attachment to the erased attachments.
    bool EraseAttachment(const std::string& fileId);
    // Makes the main working archive hold exactly the listed attachments that
    // either archive holds. True when something moved; false when nothing
    // had to, or a copy failed.
    bool UpdateWithAttachmentList(const std::vector<std::string>& fileIds);

    const std::string& CurrentPath() const { return archivePath; }
    std::string EmbeddedPathForAttachment(const std::string& fileId) const;

    static bool IsVeradureArchive(const std::string& path);
    static bool ExtractArchive(const std::string& archivePath, const std::string& folder);
    static bool WriteArchive(const std::string& folder, const std::string& archivePath);
    // The paths outside the document that the veradure refers to.
    static std::vector<std::string> LinksForSandboxFromJson(const std::string& json);

    // A document archive holding what current adds to previous: its JSON and
    // the attachments whose identifiers previous lacks.
    static ArchiveDifference MakeDifferenceArchive(const std::string& previousPath, const std::string& currentPath,
                                                   const std::string& outputPath);
    // One whole document from a chain that begins with a complete one: the
    // last JSON and every attachment of the chain, the later bytes winning.
    static bool MergeArchives(const std::vector<std::string>& archivePaths, const std::string& mergeFolder,
                              const std::string& outputPath);

private:
    // The JSON text's top-level "fileVersion".
    static std::int64_t ParseFileVersion(const ArchiveDataBuffer& text);
    // The archive that holds the key: the main one, else the erased one.
    const std::string& ArchiveHolding(const ArchiveFileKey& key) const;
    // The zip import, streamed entry by entry; nothing when an entry turned
    // out unreadable, so that the unpacked road imports what it can.
    std::optional<bool> ImportZipEntries(OVZipReader& zip);
    bool ImportUnpackedZip(const std::string& zipPath);
    // A new main working archive: an empty document with the changes.
    bool ImportChanges(const std::vector<ArchiveChange>& changes);
    // Puts into the main working archive: in place when the engine admits it, else by copy and swap.
    bool PutIntoMainArchive(const ArchiveChange& change);
    // Copies current to spare with the changes and exchanges the two paths
    // only when the copy succeeded.
    static bool CopyAndSwap(std::string& current, std::string& spare, const std::vector<ArchiveChange>& changes);

    std::string workingDirectory;
    std::string archivePath;
    std::string archiveSparePath;
    std::string erasedArchivePath;
    std::string erasedSparePath;
    mutable std::int64_t fileVersion = 1;
    // The JSON last read or stored, while its file version is not yet read.
    mutable std::optional<ArchiveDataBuffer> versionText_;
    std::vector<std::string> documentBlocks;
    std::vector<std::string> erasedBlocks;
};
