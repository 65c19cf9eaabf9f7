#include "Util/GuidFactory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

bool ReadUrandom(uint8_t* out, size_t size) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        // A read may deliver fewer bytes than asked for, so the loop goes on from done; end of
        // file or an error leaves done short.
        const ssize_t got = ::read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return done == size;
}

// GUIDs name capabilities (request and document identifiers), so they must
// never come from a predictable generator: without a secure source we stop.
void FillRandom(uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::getrandom(out + done, size - done, 0);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    // The fallback refills the buffer from its start, so a partly successful getrandom does no
    // harm.
    if (done == size || ReadUrandom(out, size)) {
        return;
    }
    // Straight to standard error, not through the log: an installed sink
    // must not swallow the last words before the abort.
    std::fputs("GuidFactory: no secure random source available\n", stderr);
    std::abort();
}

}  // namespace

Guid GuidFactory::NewGuid() {
    uint8_t bytes[Guid::kSize];
    FillRandom(bytes, sizeof bytes);
    // 0xAB becomes 0x4B, so the third group of the text begins with 4.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Guid(bytes);
}

std::string GuidFactory::NewGuidString() { return NewGuid().ToString(); }
