#pragma once
// Tells the main thread when an item on disk changes: a file that is
// rewritten, replaced by a rename onto its name (the way editors and the
// program's own atomic writes save), created, removed or renamed, or a folder
// whose direct entries change. Events that follow one another within the
// watch's coalescing time arrive as one callback on the main queue.
//
// A rename of the watched item within its folder is followed: the watch goes
// on under the new name and the callback reports the new path, so a window
// learns where its file went. An item moved to another folder or removed
// counts as a change under the old path; the watch goes on waiting for that
// name.
//
// Call watch() and drop its handle on the main thread. Dropping the handle
// ends the watch at once: no callback runs afterwards, not even one already
// due.
//
// The GTK backend (GioFileWatcher) uses a GFileMonitor on the item's parent
// folder (and on the item itself when it is a folder); HeadlessFileWatcher is
// driven by the tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kit {

class MainQueue;

struct FileChange {
    // Where the watched item is now: the path given to watch(), or the path
    // it was renamed to.
    std::string path;
    // Whether the item was renamed since the previous callback.
    bool renamed = false;
};

class FileWatcher {
public:
    using Callback = std::function<void(const FileChange& change)>;

    // One running watch; destroying it ends the watch.
    class Watch {
    public:
        virtual ~Watch() = default;
        // Where the watched item is now.
        virtual std::string path() const = 0;
    };

    static constexpr std::chrono::milliseconds kDefaultCoalescing{100};

    virtual ~FileWatcher() = default;

    // Watches the file or folder at path (which need not exist yet, but its
    // parent folder must). Whether it is a folder is decided now.
    virtual std::unique_ptr<Watch> watch(const std::string& path, std::chrono::milliseconds coalescing,
                                         Callback callback) = 0;

    static std::shared_ptr<FileWatcher> shared();
    static std::shared_ptr<FileWatcher> install(std::shared_ptr<FileWatcher> watcher);
};

// What both backends share: the events of one watch gathered into one
// callback on the main queue. Main thread only.
class FileChangeCoalescer {
public:
    FileChangeCoalescer(std::string path, std::chrono::milliseconds coalescing, FileWatcher::Callback callback);
    ~FileChangeCoalescer();
    FileChangeCoalescer(const FileChangeCoalescer&) = delete;
    FileChangeCoalescer& operator=(const FileChangeCoalescer&) = delete;

    // Something happened to the item.
    void noteChange();
    // The item is now at newPath.
    void noteRename(const std::string& newPath);
    // No callback after this, also none already due.
    void cancel();

    const std::string& path() const { return path_; }

private:
    void deliver();

    std::string path_;
    std::chrono::milliseconds coalescing_;
    std::shared_ptr<FileWatcher::Callback> callback_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<MainQueue> queue_;  // the one the pending delivery waits in
    std::uint64_t timer_ = 0;
    bool renamed_ = false;
};

}  // namespace kit
