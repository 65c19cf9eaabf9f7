/*
 * Builds scheme responses and manages the file descriptor that one may own. A response starts as
 * bytes, a file or a failure; moving it passes the descriptor on, and whichever object still holds
 * it at the end closes it. An fd_ of -1 means there is nothing to close.
 */
#include "kit/WebViewTypes.h"

#include <cerrno>
#include <unistd.h>

namespace kit {

SchemeResponse SchemeResponse::withBytes(int status, std::string contentType, Headers headers,
                                         std::shared_ptr<const std::uint8_t[]> bytes, std::uint64_t size) {
    SchemeResponse response;
    response.status_ = status;
    response.contentType_ = std::move(contentType);
    response.headers_ = std::move(headers);
    response.bytes_ = std::move(bytes);
    // Without a buffer the size is forced to 0, so size() never promises bytes that bodyText()
    // could not read.
    response.size_ = response.bytes_ ? size : 0;
    return response;
}

SchemeResponse SchemeResponse::withFile(int status, std::string contentType, Headers headers, int fileDescriptor,
                                        std::uint64_t size) {
    SchemeResponse response;
    response.status_ = status;
    response.contentType_ = std::move(contentType);
    response.headers_ = std::move(headers);
    response.fd_ = fileDescriptor;
    response.size_ = size;
    return response;
}

// The presence of an error code marks the failure, so even code 0 makes failed() true.
SchemeResponse SchemeResponse::failure(int errorCode) {
    SchemeResponse response;
    response.errorCode_ = errorCode;
    return response;
}

// The source is left with -1, otherwise both destructors would close the same descriptor.
SchemeResponse::SchemeResponse(SchemeResponse&& other) noexcept
    : errorCode_(other.errorCode_), status_(other.status_), contentType_(std::move(other.contentType_)),
      headers_(std::move(other.headers_)), bytes_(std::move(other.bytes_)), size_(other.size_),
      fd_(std::exchange(other.fd_, -1)) {}

SchemeResponse& SchemeResponse::operator=(SchemeResponse&& other) noexcept {
    // Without this check a self-move would close the file and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        errorCode_ = other.errorCode_;
        status_ = other.status_;
        contentType_ = std::move(other.contentType_);
        headers_ = std::move(other.headers_);
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SchemeResponse::~SchemeResponse() {
    if (fd_ >= 0) ::close(fd_);
}

int SchemeResponse::releaseFileDescriptor() { return std::exchange(fd_, -1); }

// Reading a file moves its position, so a second call returns only what is left, normally "". A
// body in memory can be read repeatedly.
std::string SchemeResponse::bodyText() {
    if (bytes_) {
        return std::string(reinterpret_cast<const char*>(bytes_.get()), size_);
    }
    std::string text;
    if (fd_ < 0) return text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got > 0) {
            // A read may return less than a full chunk, so the loop runs until end of file. An
            // interrupted read is tried again; another error ends the loop with the text gathered
            // so far.
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return text;
}

}  // namespace kit
