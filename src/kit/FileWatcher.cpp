/*
 * Turns a burst of events into one callback. The first event starts a timer and later ones join it
 * without extending it: with 100 ms, events at 0, 40 and 90 give one callback at about 100, and
 * one at 120 starts the next wait. Cancelling is final, since the callback is dropped and later
 * events find none.
 */
#include "kit/FileWatcher.h"

#include "kit/MainQueue.h"
#include "kit/SharedService.h"

namespace kit {

using SharedFileWatcher = SharedService<FileWatcher>;

std::shared_ptr<FileWatcher> FileWatcher::shared() { return SharedFileWatcher::get(); }

std::shared_ptr<FileWatcher> FileWatcher::install(std::shared_ptr<FileWatcher> watcher) {
    return SharedFileWatcher::install(std::move(watcher));
}

FileChangeCoalescer::FileChangeCoalescer(std::string path, std::chrono::milliseconds coalescing,
                                         FileWatcher::Callback callback)
    : path_(std::move(path)),
      coalescing_(coalescing),
      callback_(std::make_shared<FileWatcher::Callback>(std::move(callback))) {}

FileChangeCoalescer::~FileChangeCoalescer() { cancel(); }

void FileChangeCoalescer::noteChange() {
    if (!callback_ || timer_ != 0) {
        return;  // the delivery already due takes this event along
    }
    // Kept so that cancel() asks the queue that issued the timer id, even if another was installed
    // meanwhile.
    queue_ = MainQueue::shared();
    timer_ = queue_->postDelayed(coalescing_, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            deliver();
        }
    });
}

void FileChangeCoalescer::noteRename(const std::string& newPath) {
    path_ = newPath;
    renamed_ = true;
    noteChange();
}

void FileChangeCoalescer::cancel() {
    callback_.reset();
    if (timer_ != 0 && queue_) {
        queue_->cancel(timer_);
    }
    timer_ = 0;
    alive_ = std::make_shared<bool>(true);  // a delivery already on its way finds the old flag gone
}

void FileChangeCoalescer::deliver() {
    // Cleared before the callback runs, so a change noted from within it starts a new timer.
    timer_ = 0;
    if (!callback_) {
        return;
    }
    const FileChange change{path_, renamed_};
    // Reset before the call too, so a rename noted during it is reported next time.
    renamed_ = false;
    // The callback may end the watch, and with it this object.
    const std::shared_ptr<FileWatcher::Callback> callback = callback_;
    (*callback)(change);
}

}  // namespace kit
