// The document's file, its change count and edited marker, its activities,
// the watch of its file, revert and closing. Writing and the save commands
// are in DocumentSaving.cpp.
#include "kit/Document.h"

#include <sys/stat.h>

#include "Util/PathUtils.h"
#include "kit/Dialogs.h"
#include "kit/DocumentController.h"
#include "kit/Log.h"
#include "kit/Window.h"

namespace kit {

Document::Document() = default;

Document::~Document() { cancelAutosave(); }

void Document::setFileURL(std::optional<std::string> path) {
    // The same path is still let through when no watch runs: a path set before a shared_ptr owned
    // the document could not start one. That call then starts the watch without reporting a
    // changed file.
    if (path == fileURL_ && (watch_ || !path)) return;
    const bool changed = path != fileURL_;
    fileURL_ = std::move(path);
    restartWatch();
    if (changed) fileURLDidChange();
}

std::string Document::displayName() const {
    if (!fileURL_) {
        return untitledNumber_ <= 1 ? std::string("Untitled") : "Untitled " + std::to_string(untitledNumber_);
    }
    std::string name(SplitFilePath(*fileURL_).name);
    const std::size_t dot = name.find_last_of('.');
    // Drops the last extension alone: "a.tar.gz" shows as "a.tar", while ".profile" keeps its
    // whole name.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// ---- Changes

void Document::updateChangeCount(ChangeType change) {
    // Counts for Cleared too, unlike changeCount_, which can return to an earlier value: one Done
    // and one Undone leave the count at 0 but move the generation on by 2.
    ++changeGeneration_;
    switch (change) {
        case ChangeType::Done:
        case ChangeType::Redone:
            ++changeCount_;
            break;
        case ChangeType::Undone:
            // May go below zero: undoing a change made before the last save takes 0 to -1, which
            // still counts as edited, and redoing it returns to 0.
            --changeCount_;
            break;
        case ChangeType::Cleared:
            changeCount_ = 0;
            break;
    }
    if (change != ChangeType::Cleared) {
        // An earlier "Don't Save" covered the changes made up to then; a new one has to be asked
        // about again.
        changesDiscarded_ = false;
        if (autosavesToOwnFile()) scheduleAutosave();
    }
    updateEditedMarker();
}

void Document::updateEditedMarker() {
    const bool edited = isDocumentEdited();
    if (edited == shownEdited_) return;
    shownEdited_ = edited;
    if (auto window = windowForSheet()) window->setDocumentEdited(edited);
}

// ---- Activities

void Document::performActivityWithSynchronousWaiting(bool, Activity activity) {
    queueActivity(std::move(activity), nullptr);
}

// Exactly one of three things becomes of an activity: it runs, it is dropped with its notice when
// the document closes, or it is refused here at once with the same notice. With nothing ahead of
// it, the activity starts before this call returns.
void Document::queueActivity(Activity activity, std::function<void()> dropped) {
    if (!activity) return;
    if (closed_) {
        if (dropped) dropped();
        return;
    }
    activities_.push_back({std::move(activity), std::move(dropped)});
    runActivities();
}

void Document::runActivities() {
    // An activity that calls done() before returning comes back in here; returning leaves the next
    // one to the loop, so a long queue does not nest calls.
    if (runningActivities_) return;  // the loop below goes on with the next
    // An activity may release the last outside reference to the document; this one keeps the
    // members valid until the loop has ended.
    const std::shared_ptr<Document> keep = weak_from_this().lock();
    if (!keep) return;
    runningActivities_ = true;
    while (!activityRunning_ && !activities_.empty() && !closed_) {
        Activity activity = std::move(activities_.front().run);
        activities_.pop_front();
        activityRunning_ = true;
        // Shared by all copies of the completion. Without it, a second call would clear
        // activityRunning_ while the next activity is still under way and let two overlap.
        auto ended = std::make_shared<bool>(false);
        activity([weak = weak_from_this(), ended] {
            if (*ended) return;
            *ended = true;
            if (auto self = weak.lock()) {
                self->activityRunning_ = false;
                self->runActivities();
            }
        });
    }
    runningActivities_ = false;
}

// ---- The file on disk

void Document::restartWatch() {
    watch_.reset();
    if (!fileURL_ || closed_) return;
    const std::weak_ptr<Document> weak = weak_from_this();
    if (weak.expired()) return;  // not owned yet; the next path starts it
    watch_ = FileWatcher::shared()->watch(*fileURL_, FileWatcher::kDefaultCoalescing, [weak](const FileChange& change) {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        // A rename to the path the document already has, as after setFileURL, is handled as a
        // change of content instead, where the date decides.
        if (change.renamed && self->fileURL_ != change.path) {
            self->presentedItemDidMove(change.path);
        } else {
            self->presentedItemDidChange();
        }
    });
}

void Document::presentedItemDidChange() {
    // Queued, so that the date is compared after the saves and reverts ahead of it have ended and
    // recorded theirs. The path is read when the turn comes, since it may have changed by then.
    performActivityWithSynchronousWaiting(true, [weak = weak_from_this()](ActivityCompletion done) {
        auto self = weak.lock();
        if (!self || !self->fileURL_) return done();
        const std::string path = *self->fileURL_;
        const std::optional<Date> disk = FileModificationDate(path);
        if (!disk) {
            // The file is gone: the document keeps its content as changes
            // of its own, so that they are saved again (or asked about).
            if (!self->isDocumentEdited()) {
                Log("Document: the document's file is gone; its content is kept to be saved again");
                self->updateChangeCount(ChangeType::Done);
            }
            return done();
        }
        // Equal dates mean that the version on disk is the one already read or written, as after
        // the document's own save.
        if (disk == self->fileModificationDate_) return done();
        if (!self->isDocumentEdited()) {
            DocumentError error;
            if (!self->revertToContentsOfURL(path, self->fileType_, &error)) {
                Log("Document: the file changed on disk and could not be read again: " + error.description);
            }
            return done();
        }
        // Several reports may come for one outside version; its date is remembered so that the
        // document hears of it once.
        if (self->outsideVersionNoted_ != disk) {
            self->outsideVersionNoted_ = disk;
            self->willOverwriteChangedFile(path);
        }
        done();
    });
}

void Document::presentedItemDidMove(const std::string& path) {
    fileURL_ = path;  // the watch follows the file by itself
    fileURLDidChange();
    if (DocumentController* controller = DocumentController::sharedDocumentController()) {
        controller->noteNewRecentDocumentURL(path);
    }
}

bool Document::revertToContentsOfURL(const std::string& path, const std::string& type, DocumentError* error) {
    cancelAutosave();
    // Taken before reading: if the file changes in between, the recorded date is the older one and
    // the next check sees a difference. Taken afterwards, it could hide that change.
    fileModificationDate_ = FileModificationDate(path);
    if (!readFromURL(path, type, error)) return false;
    updateChangeCount(ChangeType::Cleared);
    // Clearing the count leaves this flag as it was, so it is reset separately.
    changesDiscarded_ = false;
    outsideVersionNoted_.reset();
    return true;
}

void Document::revertDocumentToSaved() {
    performActivityWithSynchronousWaiting(true, [weak = weak_from_this()](ActivityCompletion done) {
        auto self = weak.lock();
        if (!self || !self->fileURL_) return done();
        AlertRequest alert;
        alert.messageText = "Do you want to revert to the most recently saved version of the document \u201c" +
                            self->displayName() + "\u201d?";
        alert.informativeText = "Your current changes will be lost.";
        alert.buttons = {"Revert", "Cancel"};
        // The activity stays open until the alert is answered, so no queued save or revert starts
        // under the sheet. The path is checked again in the answer, and any answer but Revert
        // leaves the document alone.
        Dialogs::shared()->runAlert(self->windowForSheet(), alert, [weak, done](int response) {
            auto self = weak.lock();
            if (self && response == Dialogs::kFirstButton && self->fileURL_) {
                DocumentError error;
                if (!self->revertToContentsOfURL(*self->fileURL_, self->fileType_, &error)) {
                    DocumentController::presentError(error, self->windowForSheet());
                }
            }
            done();
        });
    });
}

// ---- Closing

void Document::canCloseDocument(CloseCompletion completion) {
    auto answer = [completion](bool mayClose) {
        if (completion) completion(mayClose);
    };
    Activity ask = [weak = weak_from_this(), answer](ActivityCompletion done) {
        auto self = weak.lock();
        if (!self) return done();
        // Changes the user chose not to save stay counted, so the flag lets a second request to
        // close pass without asking again.
        if (!self->isDocumentEdited() || self->changesDiscarded_) {
            answer(true);
            return done();
        }
        const std::string name = "\u201c" + self->displayName() + "\u201d";
        if (!self->autosavesToOwnFile()) {
            self->askToSave("Do you want to save the changes made to the document " + name + "?",
                            "Your changes will be lost if you don't save them.", answer, done);
            return;
        }
        // The save below writes the pending changes itself. Its callback carries done, so the
        // activity lasts until the write has ended, or until the question after a failed write is
        // settled.
        self->cancelAutosave();
        self->saveInPlaceNow(SaveOperation::Autosave, false,
                             [weak, name, answer, done](bool success, const std::optional<DocumentError>& error) {
                                 auto self = weak.lock();
                                 if (success || !self) {
                                     answer(success);
                                     return done();
                                 }
                                 const std::string reason = error ? error->description : std::string();
                                 self->askToSave("The document " + name + " could not be saved.",
                                                 reason + (reason.empty() ? "" : " ") +
                                                     "Save it somewhere else, or close it without saving.",
                                                 answer, done);
                             });
    };
    // A document that closes before the question's turn comes may close: the
    // asker (a quit going through the documents) hears so and goes on.
    queueActivity(std::move(ask), [answer] { answer(true); });
}

void Document::askToSave(const std::string& message, const std::string& information, CloseCompletion completion,
                         ActivityCompletion done) {
    AlertRequest alert;
    alert.messageText = message;
    alert.informativeText = information;
    alert.buttons = {"Save\u2026", "Don't Save", "Cancel"};
    Dialogs::shared()->runAlert(windowForSheet(), alert, [weak = weak_from_this(), completion, done](int response) {
        auto self = weak.lock();
        if (!self) return done();
        if (response == Dialogs::kFirstButton) {
            // saveWithPanel takes over done, hence the return without calling it. A cancelled
            // panel reports an error as well, so the completion hears false and the document stays
            // open.
            self->saveWithPanel(SaveOperation::SaveAs, "Save",
                                [completion](const std::optional<DocumentError>& error) { completion(!error); }, done);
            return;
        }
        if (response == Dialogs::kFirstButton + 1) {
            self->changesDiscarded_ = true;
            // A pending autosave would otherwise write the very changes the user has just given
            // up.
            self->cancelAutosave();
            completion(true);
        } else {
            completion(false);
        }
        done();
    });
}

bool Document::windowShouldCloseNow() {
    if (closed_) return true;
    // Even an unedited document waits while an activity or write is under way: canCloseDocument
    // takes its place in the queue, and close() follows if the answer allows it.
    if (!isPerformingActivity() && !isWriting() && (!isDocumentEdited() || changesDiscarded_)) return true;
    canCloseDocument([weak = weak_from_this()](bool mayClose) {
        if (auto self = weak.lock(); self && mayClose) self->close();
    });
    return false;
}

void Document::close() {
    if (closed_) return;
    // Set before anything else, so that closing the window may lead back here or to
    // windowShouldCloseNow without repeating the work; it also stops the activity loop.
    closed_ = true;
    cancelAutosave();
    std::deque<QueuedActivity> dropped;
    dropped.swap(activities_);
    watch_.reset();
    if (auto window = windowForSheet()) window->close();
    if (DocumentController* controller = DocumentController::sharedDocumentController()) {
        controller->removeDocument(*this);
    }
    // Last, so that those told find the document closed and off the controller's list. The loop
    // uses the local queue alone and touches no member.
    for (QueuedActivity& activity : dropped) {
        if (activity.dropped) activity.dropped();
    }
}

std::optional<Document::Date> FileModificationDate(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    // Keeps the fraction of a second: 12 s and 500000000 ns give 12.5 s. Callers compare dates for
    // equality, so two writes within one second can still be told apart.
    const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Document::Date(std::chrono::duration_cast<Document::Date::duration>(since));
}

}  // namespace kit
