#pragma once
// A file the archive engine reads, held open as a stream. The path is opened
// without waiting (the open of a pipe waits for a writer, and a user may pick
// a pipe as a document) and must name a regular file; the stream then reads
// that very file, so nothing put at the path after the check is read.
#include <ext/stdio_filebuf.h>
#include <istream>
#include <memory>
#include <string>

class ArchiveInputFile {
public:
    // Nothing when path cannot be opened or names no regular file (a pipe,
    // a device, a folder); a link is followed.
    static std::unique_ptr<ArchiveInputFile> Open(const std::string& path);

    ArchiveInputFile(const ArchiveInputFile&) = delete;
    ArchiveInputFile& operator=(const ArchiveInputFile&) = delete;

    std::istream& Stream() { return stream_; }
    int Descriptor() { return buffer_.fd(); }

private:
    explicit ArchiveInputFile(int fd);

    __gnu_cxx::stdio_filebuf<char> buffer_;  // closes the descriptor
    std::istream stream_;
};
