#pragma once
// A lock held on a document's working folder for as long as the document is
// open: an flock on the file ".lock" inside it. Another process of the
// program (a second instance started without a session bus, for one) sees
// the lock and leaves the folder alone when it purges old working folders.
#include <memory>
#include <string>

class WorkingFolderLock {
public:
    // Takes the lock, making the lock file; none when the folder has no room
    // for it or someone else holds it.
    static std::unique_ptr<WorkingFolderLock> acquire(const std::string& folder);
    // Whether a live process holds the folder's lock. A folder without a lock
    // file is not held.
    static bool isHeld(const std::string& folder);

    ~WorkingFolderLock();
    WorkingFolderLock(const WorkingFolderLock&) = delete;
    WorkingFolderLock& operator=(const WorkingFolderLock&) = delete;

private:
    explicit WorkingFolderLock(int fd) : fd_(fd) {}
    int fd_;
};
