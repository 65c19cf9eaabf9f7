// Writing a document: the debounced autosave in place, writes on the saving
// thread under the document's lock with their effects handed back to the
// main thread, the check of the file before an in-place save, and the save
// commands of the File menu.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "Util/PathUtils.h"
#include "kit/Dialogs.h"
#include "kit/Document.h"
#include "kit/DocumentController.h"
#include "kit/Log.h"
#include "kit/Window.h"

namespace kit {

// One write from start to end: what to write, the change counts when it began, and its result.
// writeJob_, the saving thread and the callback posted to the main queue share it, so it lasts
// until the last of them is done with it.
struct Document::WriteJob {
    std::string path;
    std::string type;
    SaveOperation operation = SaveOperation::Save;
    // Both values are taken when the write starts, and finishWrite compares them with the
    // document's then current ones to tell saved changes from later ones.
    long countAtStart = 0;
    std::uint64_t generationAtStart = 0;
    WriteDone done;
    std::thread thread;
    // Set by the write; read on the main thread once the write has handed
    // the job back (through the main queue) or been joined.
    bool success = false;
    DocumentError error;
    std::optional<Date> date;
    // A job can reach finishWrite twice, through the main queue and through waitUntilWriteEnds.
    // This lets only the first call take effect.
    bool delivered = false;
};

namespace {

// The description also serves as the reason, which presentError then leaves out of the alert.
DocumentError WriteError(const std::string& description) {
    return {"OstrelSendral", 0, description, description};
}

// Goes to the caller's completion when a panel is dismissed; no alert is shown for it, since the
// user chose it.
DocumentError CancelledError() {
    return {"OstrelSendral", kUserCancelledErrorCode, "The save was cancelled.", ""};
}

std::string NameOf(const std::string& path) { return std::string(SplitFilePath(path).name); }

}  // namespace

// The end of a save the user asked for: a failure is shown, then the caller
// hears the outcome and the activity ends.
Document::WriteDone Document::shownOutcome(std::weak_ptr<Document> weak, SaveCompletion completion,
                                          ActivityCompletion done) {
    // The weak reference means a document that has gone shows no alert, yet completion and done
    // still run. Leaving out done would keep the activity from ending.
    return [weak, completion, done](bool success, const std::optional<DocumentError>& error) {
        auto self = weak.lock();
        if (self && !success && error) DocumentController::presentError(*error, self->windowForSheet());
        if (completion) completion(error);
        done();
    };
}

// The base class writes nothing and reports failure; a document that can be saved overrides this.
// An override may return the written file's date through the last parameter.
bool Document::writeToURL(const std::string&, const std::string&, DocumentError* error, std::optional<Date>*) {
    if (error) *error = WriteError("This document cannot be saved.");
    return false;
}

// ---- Autosave

bool Document::isWritableType() const {
    const DocumentController* controller = DocumentController::sharedDocumentController();
    // Without a controller there are no types to consult, and the document counts as writable.
    // With one, a type that is not registered counts as not writable.
    if (!controller) return true;
    const DocumentType* type = controller->documentType(fileType_);
    return type && type->writable;
}

bool Document::autosavesToOwnFile() const {
    // Once changes were discarded, autosaving stays off until a successful write other than SaveTo
    // clears the flag in finishWrite.
    return autosavesInPlace() && fileURL_ && !changesDiscarded_ && isWritableType();
}

void Document::scheduleAutosave() {
    // Dropping the timer before setting a new one is the debounce: each call starts the full delay
    // again, so a run of quick changes ends in one write.
    cancelAutosave();
    autosaveQueue_ = MainQueue::shared();
    autosaveTimer_ = autosaveQueue_->postDelayed(kAutosaveDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // The timer has fired, so its number is cleared before autosaveDocument calls
            // cancelAutosave, which would otherwise cancel a number no longer in use.
            self->autosaveTimer_ = 0;
            self->autosaveDocument();
        }
    });
}

void Document::cancelAutosave() {
    // Zero stands for no timer. The queue is remembered with the timer, so the cancel goes to the
    // queue that holds it.
    if (autosaveTimer_ != 0 && autosaveQueue_) autosaveQueue_->cancel(autosaveTimer_);
    autosaveTimer_ = 0;
}

void Document::autosaveDocument(SaveCompletion completion) {
    cancelAutosave();
    performActivityWithSynchronousWaiting(true, [weak = weak_from_this(), completion](ActivityCompletion done) {
        auto self = weak.lock();
        // Tested inside the activity, not when it was requested, because an earlier activity may
        // have saved everything by then. Having nothing to write counts as success.
        if (!self || !self->isDocumentEdited() || !self->autosavesToOwnFile()) {
            if (completion) completion(std::nullopt);
            return done();
        }
        self->saveInPlaceNow(SaveOperation::Autosave, false,
                             [weak, completion, done](bool success, const std::optional<DocumentError>& error) {
                                 auto self = weak.lock();
                                 if (self && !success) {
                                     // The changes stay; the next change tries again.
                                     Log("Document: the autosave failed: " + (error ? error->description : ""));
                                     // One alert for a run of failures: the flag stays set until
                                     // an autosave succeeds, so repeated attempts on a full disk
                                     // only add to the log.
                                     if (!self->autosaveErrorShown_ && error) {
                                         self->autosaveErrorShown_ = true;
                                         DocumentController::presentError(*error, self->windowForSheet());
                                     }
                                 } else if (self) {
                                     self->autosaveErrorShown_ = false;
                                 }
                                 if (completion) completion(error);
                                 done();
                             });
    });
}

void Document::flushPendingSaves() {
    // The order matters. Finishing a write may schedule another autosave, so the wait comes first,
    // then the timer is dropped, and what is still unsaved is written directly.
    waitUntilWriteEnds();
    cancelAutosave();
    if (isDocumentEdited() && autosavesToOwnFile()) {
        // Synchronous, so the file is written before this returns; no main queue has to run any
        // more for the outcome to arrive.
        saveInPlaceNow(SaveOperation::Autosave, true, [](bool success, const std::optional<DocumentError>& error) {
            if (!success) Log("Document: the last save before the end failed: " + (error ? error->description : ""));
        });
    }
}

void Document::waitUntilWriteEnds() {
    // The end of a write ends its activity, and the next activity may start
    // another write (an autosave queued meanwhile): that one is waited for too.
    while (std::shared_ptr<WriteJob> job = writeJob_) {
        // The join guarantees the results are in the job. The callback the thread posted may still
        // be waiting in the main queue; when it runs, it finds the job delivered.
        if (job->thread.joinable()) job->thread.join();
        // Clears writeJob_, so the loop ends unless the callbacks have started another write.
        finishWrite(job);
    }
}

// ---- Writes

void Document::saveInPlaceNow(SaveOperation operation, bool synchronous, WriteDone done) {
    if (!fileURL_) {
        done(false, WriteError("The document has no file to save to."));
        return;
    }
    // A copy, since the calls below may change the document's own path.
    const std::string path = *fileURL_;
    const std::optional<Date> disk = FileModificationDate(path);
    // All three tests are needed: if the file is gone or no date was noted, there is nothing to
    // compare and the write goes ahead.
    if (disk && fileModificationDate_ && disk != fileModificationDate_) {
        // Another program wrote the file since it was read or written here.
        if (!isDocumentEdited()) {
            DocumentError error;
            const bool reverted = revertToContentsOfURL(path, fileType_, &error);
            done(reverted, reverted ? std::nullopt : std::optional<DocumentError>(error));
            return;
        }
        // Each outside version is announced once. With 10:00 noted and 10:05 on the disk,
        // willOverwriteChangedFile is called; a retry after a failed write finds 10:05 again and
        // stays quiet, while 10:09 would be announced anew.
        if (outsideVersionNoted_ != disk) {
            outsideVersionNoted_ = disk;
            willOverwriteChangedFile(path);
        }
    }
    startWrite(path, fileType_, operation, synchronous, std::move(done));
}

void Document::startWrite(const std::string& path, const std::string& type, SaveOperation operation,
                          bool synchronous, WriteDone done) {
    // Comes before the counts are taken and before the thread starts, so whatever it changes
    // belongs to this write, and it runs on the calling thread.
    prepareToWrite(type, operation);
    auto job = std::make_shared<WriteJob>();
    job->path = path;
    job->type = type;
    job->operation = operation;
    job->countAtStart = changeCount_;
    job->generationAtStart = changeGeneration_;
    job->done = std::move(done);
    // Set before the thread starts, so that waitUntilWriteEnds can find the write at any moment
    // from here on.
    writeJob_ = job;
    // The same work for both ways of writing. It puts its outcome into the job alone and leaves
    // the document's counts and dates to finishWrite. The mutex is recursive, so writeToURL may
    // lock it again on the same thread.
    auto write = [job, lock = lock_](Document& document) {
        std::lock_guard<std::recursive_mutex> hold(*lock);
        std::optional<Date> written;
        job->success = document.writeToURL(job->path, job->type, &job->error, &written);
        if (job->success) {
            // The date reported by the writer is preferred: one looked up afterwards could already
            // belong to another program's write, which would then go unnoticed.
            job->date = written ? written : FileModificationDate(job->path);
        } else if (job->error.description.empty()) {
            job->error = WriteError("The document could not be saved.");
        }
    };
    if (!synchronous && canAsynchronouslyWriteToURL(path, type, operation)) {
        // A strong reference keeps the document alive while the thread writes. The thread's
        // function is mutable because it moves this reference on into the posted callback.
        std::shared_ptr<Document> self = shared_from_this();
        std::shared_ptr<MainQueue> queue = MainQueue::shared();
        try {
            job->thread = std::thread([self, job, queue, write]() mutable {
                write(*self);
                // The document goes back to the main thread with the job, so
                // that its last reference is never dropped here.
                queue->post([self = std::move(self), job] { self->finishWrite(job); });
            });
            return;
        } catch (const std::system_error&) {
            // The job has no running thread in this case, and control falls through to the
            // synchronous write below, so the save still takes place.
            Log("Document: no saving thread could start; writing on the main thread");
        }
    }
    write(*this);
    finishWrite(job);
}

void Document::finishWrite(const std::shared_ptr<WriteJob>& job) {
    if (job->delivered) return;
    job->delivered = true;
    // When the posted callback runs, the thread may still be returning from its function. It must
    // be joined, because destroying a std::thread that is still joinable ends the process.
    if (job->thread.joinable()) job->thread.join();
    // Cleared before the callbacks below, since they may start the next write. The comparison
    // keeps a newer job in place.
    if (writeJob_ == job) writeJob_.reset();
    const SaveOperation operation = job->operation;
    // A copy saved elsewhere leaves the document's file, date and unsaved changes as they were,
    // and a failed write does the same.
    if (job->success && operation != SaveOperation::SaveTo) {
        fileModificationDate_ = job->date;
        outsideVersionNoted_.reset();
        // Only now does the document move to its new file; a failed Save As leaves it with the old
        // one.
        if (operation == SaveOperation::SaveAs) {
            setFileType(job->type);
            setFileURL(job->path);
            if (DocumentController* controller = DocumentController::sharedDocumentController()) {
                controller->noteNewRecentDocumentURL(job->path);
            }
        }
        // Changes that came in while the write ran are still unsaved.
        changeCount_ -= job->countAtStart;
        // Example: 3 changes at the start and 2 more during the write leave 5 - 3 = 2 unsaved. If
        // the generation has not moved, nothing came in and the count is set to 0 outright.
        if (changeGeneration_ == job->generationAtStart) changeCount_ = 0;
        changesDiscarded_ = false;
        updateEditedMarker();
        // The changes left over may have no timer of their own, so one is started for them.
        if (isDocumentEdited() && autosavesToOwnFile()) scheduleAutosave();
    }
    // Called for failures too, after the document's state is up to date and before the caller
    // hears the outcome.
    didWrite(job->path, job->type, operation, job->success, job->date);
    if (job->done) {
        // Last, because it may end the activity and let the next one begin, which needs the
        // finished state.
        job->done(job->success, job->success ? std::nullopt : std::optional<DocumentError>(job->error));
    }
}

void Document::saveToURL(const std::string& path, const std::string& type, SaveOperation operation,
                         SaveCompletion completion) {
    performActivityWithSynchronousWaiting(
        true, [weak = weak_from_this(), path, type, operation, completion](ActivityCompletion done) {
            auto self = weak.lock();
            if (!self) return done();
            // Unlike shownOutcome this shows no alert; the error goes to the caller, who decides
            // what to tell the user.
            auto finished = [completion, done](bool, const std::optional<DocumentError>& error) {
                if (completion) completion(error);
                done();
            };
            // The paths are compared as text. Only a save to exactly the document's own path goes
            // through the check for outside changes; any other is written directly.
            const bool inPlace = (operation == SaveOperation::Save || operation == SaveOperation::Autosave) &&
                                 self->fileURL_ == path;
            if (inPlace) {
                self->cancelAutosave();
                self->saveInPlaceNow(operation, false, finished);
            } else {
                self->startWrite(path, type, operation, false, finished);
            }
        });
}

// ---- The File menu's commands

std::string Document::writableType() const {
    if (const DocumentController* controller = DocumentController::sharedDocumentController()) {
        // A type that can be read but not written is replaced by the controller's default, so such
        // a document is saved in another format.
        if (const DocumentType* type = controller->documentType(fileType_); type && type->writable) return fileType_;
        return controller->defaultType();
    }
    return fileType_;
}

std::vector<std::string> Document::extensionsOf(const std::string& type) const {
    if (const DocumentController* controller = DocumentController::sharedDocumentController()) {
        // The order is that of registration; callers take the first one as the usual extension. An
        // unknown type gives an empty list, and names then get no extension.
        if (const DocumentType* known = controller->documentType(type)) return known->extensions;
    }
    return {};
}

void Document::saveWithPanel(SaveOperation operation, const std::string& title, SaveCompletion completion,
                             ActivityCompletion done) {
    // Settled before the panel opens and carried into the callback, so the file is written as the
    // type whose extensions the panel offered.
    const std::string type = writableType();
    SavePanelRequest request;
    request.title = title;
    request.allowedExtensions = extensionsOf(type);
    request.allowsOtherFileTypes = false;
    // With the display name "Plan" and the extensions "txt" and "text" the suggestion is
    // "Plan.txt".
    request.suggestedName = displayName() + (request.allowedExtensions.empty() ? "" : "." + request.allowedExtensions.front());
    if (fileURL_) request.folder = FolderOfFilePath(*fileURL_);
    Dialogs::shared()->runSavePanel(
        windowForSheet(), request,
        [weak = weak_from_this(), operation, type, completion, done](const std::optional<std::string>& path) {
            // The panel may stay open for long, and the document may be gone when it answers; that
            // is treated like a cancel.
            auto self = weak.lock();
            if (!self || !path) {
                if (completion) completion(CancelledError());
                return done();
            }
            // done travels on into the write, so the activity covers the panel and the write
            // together and ends once, after the file is finished.
            self->startWrite(*path, type, operation, false,
                             shownOutcome(weak, completion, done));
        });
}

void Document::saveDocument(SaveCompletion completion) {
    performActivityWithSynchronousWaiting(true, [weak = weak_from_this(), completion](ActivityCompletion done) {
        auto self = weak.lock();
        if (!self) return done();
        // A document opened from a read-only type has a file but cannot be written back to it, so
        // it takes the same way as an untitled one.
        if (!self->fileURL_ || !self->isWritableType()) {
            self->saveWithPanel(SaveOperation::SaveAs, "Save", completion, done);
            return;
        }
        // This save covers what the pending autosave would have written.
        self->cancelAutosave();
        self->saveInPlaceNow(SaveOperation::Save, false,
                             shownOutcome(weak, completion, done));
    });
}

void Document::saveDocumentAs(SaveCompletion completion) {
    performActivityWithSynchronousWaiting(true, [weak = weak_from_this(), completion](ActivityCompletion done) {
        // SaveAs makes finishWrite move the document to the chosen file once it is written.
        if (auto self = weak.lock()) return self->saveWithPanel(SaveOperation::SaveAs, "Save As", completion, done);
        done();
    });
}

void Document::saveDocumentTo(SaveCompletion completion) {
    performActivityWithSynchronousWaiting(true, [weak = weak_from_this(), completion](ActivityCompletion done) {
        // With SaveTo the document stays with its own file and keeps its unsaved changes.
        if (auto self = weak.lock()) return self->saveWithPanel(SaveOperation::SaveTo, "Save a Copy", completion, done);
        done();
    });
}

void Document::duplicateDocument() {
    performActivityWithSynchronousWaiting(true, [weak = weak_from_this()](ActivityCompletion done) {
        auto self = weak.lock();
        if (!self) return done();
        std::error_code ec;
        // A string of its own, because mkdtemp writes the folder's real name over the six X
        // characters in place.
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "ostrel-duplicate-XXXXXX").string();
        if (ec || ::mkdtemp(pattern.data()) == nullptr) {
            DocumentController::presentError(WriteError("The document could not be duplicated."), self->windowForSheet());
            return done();
        }
        const std::string folder = pattern;
        // The copy is written and then read back, so it needs a type that can be written, which
        // may differ from the document's own.
        const std::string type = self->writableType();
        const std::vector<std::string> extensions = self->extensionsOf(type);
        const std::string path = folder + "/duplicate" + (extensions.empty() ? "" : "." + extensions.front());
        // The current content, unsaved changes included, goes through a temporary file. SaveTo
        // keeps this from touching the original's file, date or change count.
        self->startWrite(path, type, SaveOperation::SaveTo, false,
                         [weak, folder, path, type, done](bool success, const std::optional<DocumentError>& error) {
                             auto self = weak.lock();
                             DocumentController* controller = DocumentController::sharedDocumentController();
                             if (success && controller) {
                                 // Reads the file before it returns, so the folder can be removed
                                 // right after. It shows its own errors.
                                 controller->openDuplicateOfDocumentAtURL(path, type);
                             } else if (self && error) {
                                 DocumentController::presentError(*error, self->windowForSheet());
                             }
                             std::error_code ignored;
                             // Runs after success and failure alike. An error in removing is
                             // ignored, since the duplicate no longer depends on the folder.
                             std::filesystem::remove_all(folder, ignored);
                             done();
                         });
    });
}

// Moving and renaming are one operation with different panel titles: either may change the folder,
// the name or both.
void Document::moveDocument(SaveCompletion completion) { moveWithPanel("Move To", std::move(completion)); }

void Document::renameDocument(SaveCompletion completion) { moveWithPanel("Rename", std::move(completion)); }

// A save panel in the file's folder with its name, then the move.
void Document::moveWithPanel(const std::string& title, SaveCompletion completion) {
    performActivityWithSynchronousWaiting(true, [weak = weak_from_this(), title, completion](ActivityCompletion done) {
        auto self = weak.lock();
        if (!self || !self->fileURL_) {
            if (completion) completion(WriteError("The document has no file to move."));
            return done();
        }
        SavePanelRequest request;
        request.title = title;
        request.suggestedName = NameOf(*self->fileURL_);
        request.folder = FolderOfFilePath(*self->fileURL_);
        // The document's own type, not writableType(): a rename leaves the content as it is, so
        // the extension must go on matching it.
        request.allowedExtensions = self->extensionsOf(self->fileType_);
        request.allowsOtherFileTypes = false;
        Dialogs::shared()->runSavePanel(self->windowForSheet(), request,
                                        [weak, completion, done](const std::optional<std::string>& path) {
                                            auto self = weak.lock();
                                            if (!self || !path) {
                                                if (completion) completion(CancelledError());
                                                return done();
                                            }
                                            self->moveFileNow(*path, completion, done);
                                        });
    });
}

void Document::moveToURL(const std::string& path, SaveCompletion completion) {
    performActivityWithSynchronousWaiting(true, [weak = weak_from_this(), path, completion](ActivityCompletion done) {
        auto self = weak.lock();
        // Checked when the activity starts, since an earlier one may have changed the document.
        // moveFileNow relies on there being a file.
        if (!self || !self->fileURL_) {
            if (completion) completion(WriteError("The document has no file to move."));
            return done();
        }
        self->moveFileNow(path, completion, done);
    });
}

void Document::moveFileNow(const std::string& path, SaveCompletion completion, ActivityCompletion done) {
    // Copied, because setFileURL replaces the member while the old path is still needed. The
    // document must have a file here.
    const std::string from = *fileURL_;
    auto finish = [completion, done](const std::optional<DocumentError>& error) {
        if (completion) completion(error);
        done();
    };
    // The same file under another spelling, such as "/a/./plan.txt" for "/a/plan.txt", needs no
    // move and counts as success. It also keeps the unlink below from removing the file just
    // written.
    if (CanonicalPath(path) == CanonicalPath(from)) return finish(std::nullopt);
    // On one file system the move is a single step that replaces a file already at the target.
    // Content and modification date stay the same, so the noted date remains right and unsaved
    // changes stay unsaved.
    if (::rename(from.c_str(), path.c_str()) == 0) {
        setFileURL(path);
        if (DocumentController* controller = DocumentController::sharedDocumentController()) {
            controller->noteNewRecentDocumentURL(path);
        }
        return finish(std::nullopt);
    }
    // errno is read before any other call can overwrite it. EXDEV means the target lies on another
    // file system, which rename cannot reach; other errors are final.
    if (errno != EXDEV) {
        const DocumentError error = SystemError(errno, "The document could not be moved.");
        DocumentController::presentError(error, windowForSheet());
        return finish(error);
    }
    // Another file system: written there, then the old file goes.
    startWrite(path, fileType_, SaveOperation::SaveAs, false,
               [weak = weak_from_this(), from, finish](bool success, const std::optional<DocumentError>& error) {
                   auto self = weak.lock();
                   // The old file goes only after the new one is complete, so a failed write
                   // leaves the document where it was. The new path and the recent list are
                   // already handled by finishWrite, as for a Save As.
                   if (success) {
                       ::unlink(from.c_str());
                   } else if (self && error) {
                       DocumentController::presentError(*error, self->windowForSheet());
                   }
                   finish(error);
               });
}

}  // namespace kit
