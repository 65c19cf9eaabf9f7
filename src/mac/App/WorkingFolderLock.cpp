/*
 * Holds the lock through an open file descriptor: acquire opens and locks, and the destructor
 * closes.
 */
#include "App/WorkingFolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Util/PathUtils.h"

namespace {

constexpr char kLockFileName[] = ".lock";

}  // namespace

std::unique_ptr<WorkingFolderLock> WorkingFolderLock::acquire(const std::string& folder) {
    const std::string path = JoinPath(folder, kLockFileName);
    // Close-on-exec matters because a child inheriting the descriptor would keep the lock held
    // after this object is gone.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<WorkingFolderLock>(new WorkingFolderLock(fd));
}

bool WorkingFolderLock::isHeld(const std::string& folder) {
    const std::string path = JoinPath(folder, kLockFileName);
    // Opens without creating, so asking leaves no file behind; O_NONBLOCK keeps a FIFO of that
    // name from stalling the call.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    // Locks taken through another open file, in this process or another,
    // keep this one from being granted.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Closing the descriptor releases the lock; the file itself stays in the folder.
WorkingFolderLock::~WorkingFolderLock() { ::close(fd_); }
