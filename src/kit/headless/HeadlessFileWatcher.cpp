/*
 * Turns what a test reports into notes on the coalescers of the matching watches. watch() hands
 * the caller a HeadlessWatch that owns a coalescer, while entries_ keeps only a raw pointer to it;
 * destroying the watch takes that entry out again. fileChanged() and fileRenamed() compare paths
 * as text, so they need no file on disk.
 */
#include "kit/headless/HeadlessFileWatcher.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Util/PathUtils.h"

namespace kit {

namespace {

std::string ParentOf(const std::string& path) { return std::string(SplitFilePath(path).folder); }

}  // namespace

class HeadlessFileWatcher::HeadlessWatch : public FileWatcher::Watch {
public:
    HeadlessWatch(HeadlessFileWatcher& owner, std::string path, std::chrono::milliseconds coalescing,
                  Callback callback)
        : owner_(owner), coalescer_(std::move(path), coalescing, std::move(callback)) {}
    // Runs before coalescer_ is destroyed, so the pointer in entries_ is gone before its target.
    // The owner is held by reference and has to outlive its watches.
    ~HeadlessWatch() override { owner_.remove(&coalescer_); }
    std::string path() const override { return coalescer_.path(); }
    FileChangeCoalescer& coalescer() { return coalescer_; }

private:
    HeadlessFileWatcher& owner_;
    FileChangeCoalescer coalescer_;
};

std::unique_ptr<FileWatcher::Watch> HeadlessFileWatcher::watch(const std::string& path,
                                                               std::chrono::milliseconds coalescing,
                                                               Callback callback) {
    auto watch = std::make_unique<HeadlessWatch>(*this, path, coalescing, std::move(callback));
    std::error_code error;
    // Decided once, at registration: a path that does not exist yet counts as no folder, even if
    // one is created there later. The error_code keeps a failed lookup from throwing.
    entries_.push_back({&watch->coalescer(), std::filesystem::is_directory(path, error)});
    return watch;
}

void HeadlessFileWatcher::remove(FileChangeCoalescer* coalescer) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [coalescer](const Entry& entry) { return entry.coalescer == coalescer; }),
                   entries_.end());
}

void HeadlessFileWatcher::fileChanged(const std::string& path) {
    for (const Entry& entry : std::vector<Entry>(entries_)) {
        // For a watched folder /a, a change at /a/b counts and one at /a/b/c does not.
        if (entry.coalescer->path() == path || (entry.folder && ParentOf(path) == entry.coalescer->path())) {
            entry.coalescer->noteChange();
        }
    }
}

void HeadlessFileWatcher::fileRenamed(const std::string& from, const std::string& to) {
    for (const Entry& entry : std::vector<Entry>(entries_)) {
        if (entry.coalescer->path() == from) {
            // Only a rename within the same folder is passed on with its new name.
            if (ParentOf(from) == ParentOf(to)) {
                entry.coalescer->noteRename(to);
            } else {
                entry.coalescer->noteChange();  // moved away: gone from its folder
            }
        } else if (entry.coalescer->path() == to ||
                   (entry.folder && (ParentOf(from) == entry.coalescer->path() ||
                                     ParentOf(to) == entry.coalescer->path()))) {
            entry.coalescer->noteChange();  // something renamed onto the name, or inside the folder
        }
    }
}

std::size_t HeadlessFileWatcher::watchCount() const { return entries_.size(); }

bool HeadlessFileWatcher::isWatching(const std::string& path) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&path](const Entry& entry) { return entry.coalescer->path() == path; });
}

}  // namespace kit
