/*
 * Plays one scripted list of events per attempt to the delegate. checkForUpdatesInBackground()
 * moves the next script into playing_, and resume() posts play(), which drains it until a pause or
 * the end. The mutex guards the scripts, the events and the feed list; the flags and counters are
 * atomic. Delegate calls are made without the lock, so a delegate may call back into the updater.
 */
#include "kit/headless/HeadlessShellUpdater.h"

#include <utility>

#include "kit/MainQueue.h"

namespace kit {

void HeadlessShellUpdater::script(std::vector<Event> events) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.push_back(std::move(events));
}

std::vector<std::string> HeadlessShellUpdater::feedUrls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return feedUrls_;
}

void HeadlessShellUpdater::checkForUpdatesInBackground() {
    // Test and set in one step: a check during an attempt, paused or not, is neither counted nor
    // uses up a script.
    if (inProgress_.exchange(true)) return;
    ++attempts_;
    const std::shared_ptr<ShellUpdaterDelegate> target = delegate();
    const std::string feed = target ? target->feedUrlString() : std::string();
    if (target) target->shouldPromptForPermissionToCheck();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        feedUrls_.push_back(feed);
        std::vector<Event> events;
        if (scripts_.empty()) {
            events = {{Event::Kind::NoUpdate, {}, {}},
                      {Event::Kind::Abort, {}, {kShellUpdateNoUpdate, "no update"}}};
        } else {
            events = std::move(scripts_.front());
            scripts_.pop_front();
        }
        playing_.assign(events.begin(), events.end());
    }
    resume();
}

void HeadlessShellUpdater::resume() {
    // The weak pointer keeps a queued task from prolonging the updater's life; if it is gone,
    // nothing plays.
    MainQueue::shared()->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->play();
    });
}

void HeadlessShellUpdater::play() {
    for (;;) {
        Event event;
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Reached by an empty script, or on resuming from a pause that was the last event: the
            // attempt ends with no further delegate call.
            if (playing_.empty()) {
                inProgress_ = false;
                return;
            }
            event = std::move(playing_.front());
            playing_.pop_front();
            // Leaves inProgress_ set and the remaining events in playing_ for the next resume().
            if (event.kind == Event::Kind::Pause) return;
            last = playing_.empty();
        }
        // As with the real updater, the attempt is over when its last event arrives.
        if (last) inProgress_ = false;
        const std::shared_ptr<ShellUpdaterDelegate> target = delegate();
        if (!target) continue;
        using Kind = Event::Kind;
        switch (event.kind) {
            case Kind::FeedLoaded: target->didFinishLoadingFeed(); break;
            case Kind::FoundUpdate: target->didFindValidUpdate(event.item); break;
            case Kind::NoUpdate: target->didNotFindUpdate(); break;
            case Kind::WillDownload: target->willDownloadUpdate(event.item, event.item.fileUrl); break;
            case Kind::Downloaded: target->didDownloadUpdate(event.item); break;
            case Kind::DownloadFailed: target->failedToDownloadUpdate(event.item, event.error); break;
            case Kind::WillExtract: target->willExtractUpdate(event.item); break;
            case Kind::Extracted: target->didExtractUpdate(event.item); break;
            case Kind::WillInstallOnQuit:
                // Set before the call, as the delegate may invoke the install callback at once.
                // Whichever comes first, that callback or installUpdateAtQuit(), clears the flag,
                // so one prepared update is counted once.
                prepared_ = true;
                target->willInstallUpdateOnQuit(event.item, [weak = weak_from_this()] {
                    auto self = weak.lock();
                    if (self && self->prepared_.exchange(false)) ++self->immediateInstalls_;
                });
                break;
            case Kind::Abort: target->didAbortWithError(event.error); break;
            case Kind::Pause: break;
        }
        // The delegate may have started a new attempt during the last event; its events wait for
        // the task that attempt posted.
        if (last) return;
    }
}

void HeadlessShellUpdater::installUpdateAtQuit() {
    if (prepared_.exchange(false)) ++installsAtQuit_;
}

}  // namespace kit
