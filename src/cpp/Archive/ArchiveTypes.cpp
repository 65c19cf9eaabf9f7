/*
 * Builds the values that describe one put or erase; no file is opened and no bytes are moved here.
 * Each factory fills only the fields of its own form and leaves the others at their defaults, and
 * those defaults carry meaning, such as an empty sourcePath or a length of 0.
 */
#include "Archive/ArchiveTypes.h"

#include <utility>

ArchiveChange ArchiveChange::PutData(const ArchiveFileKey& key, const ArchiveDataBuffer& buffer) {
    ArchiveChange change;
    change.key = key;
    change.displayName = buffer.Name();
    change.data = buffer;
    return change;
}

ArchiveChange ArchiveChange::PutFile(const ArchiveFileKey& key, const std::string& displayName,
                                     const std::string& sourcePath) {
    // Offset 0 with length 0 stands for the whole file.
    return PutFileRange(key, displayName, sourcePath, 0, 0);
}

ArchiveChange ArchiveChange::PutFileRange(const ArchiveFileKey& key, const std::string& displayName,
                                          const std::string& sourcePath, uint64_t offset, uint64_t length) {
    ArchiveChange change;
    change.key = key;
    change.displayName = displayName;
    change.sourcePath = sourcePath;
    change.sourceOffset = offset;
    change.sourceLength = length;
    return change;
}

ArchiveChange ArchiveChange::PutStoredMember(const ArchiveFileKey& key, const std::string& sourceArchivePath,
                                             const ArchiveFileLocation& location) {
    // The location must have a storedSize above 0, because a length of 0 would stand for the whole
    // source archive.
    ArchiveChange change =
        PutFileRange(key, location.displayName, sourceArchivePath, location.offset, location.storedSize);
    change.storedMethod = location.method;
    change.storedDecodedSize = location.decodedSize;
    return change;
}

ArchiveChange ArchiveChange::Erase(const ArchiveFileKey& key) {
    ArchiveChange change;
    change.key = key;
    change.operation = Operation::Erase;
    return change;
}

// The producer is kept to be called later, so whatever it captures by reference must live until
// the change has been applied.
ArchiveChange ArchiveChange::PutProduced(const ArchiveFileKey& key, const std::string& displayName, Producer producer) {
    ArchiveChange change;
    change.key = key;
    change.displayName = displayName;
    change.producer = std::move(producer);
    return change;
}
