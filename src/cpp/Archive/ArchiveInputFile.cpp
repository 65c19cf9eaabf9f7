/*
 * Builds the stream only once a descriptor has been obtained.
 */
#include "Archive/ArchiveInputFile.h"

#include "Util/SafeFiles.h"

std::unique_ptr<ArchiveInputFile> ArchiveInputFile::Open(const std::string& path) {
    const int fd = OpenRegularFileToRead(path);
    // The constructor is private, so std::make_unique could not call it.
    return fd < 0 ? nullptr : std::unique_ptr<ArchiveInputFile>(new ArchiveInputFile(fd));
}

ArchiveInputFile::ArchiveInputFile(int fd) : buffer_(fd, std::ios::in | std::ios::binary), stream_(&buffer_) {}
