#include "Archive/ArchiveInputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<ArchiveInputFile> ArchiveInputFile::Open(const std::string& path) {
    // A path holding a NUL would name another file once cut there.
    if (path.find('\0') != std::string::npos) {
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait, with or without the flag.
    return std::unique_ptr<ArchiveInputFile>(new ArchiveInputFile(fd));
}

ArchiveInputFile::ArchiveInputFile(int fd) : buffer_(fd, std::ios::in | std::ios::binary), stream_(&buffer_) {}
