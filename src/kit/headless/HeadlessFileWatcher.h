#pragma once
// The file watcher of the headless backend: it watches nothing on disk. The
// tests tell it what happened, and it answers like the real one, coalesced
// on the main queue.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kit/FileWatcher.h"

namespace kit {

class HeadlessFileWatcher : public FileWatcher {
public:
    std::unique_ptr<Watch> watch(const std::string& path, std::chrono::milliseconds coalescing,
                                 Callback callback) override;

    // Something happened at path: the watched item itself, or an entry
    // directly inside a watched folder.
    void fileChanged(const std::string& path);
    // The item at from was renamed to to.
    void fileRenamed(const std::string& from, const std::string& to);

    std::size_t watchCount() const;
    bool isWatching(const std::string& path) const;

private:
    struct Entry {
        FileChangeCoalescer* coalescer;
        bool folder;
    };
    class HeadlessWatch;
    void remove(FileChangeCoalescer* coalescer);

    std::vector<Entry> entries_;
};

}  // namespace kit
