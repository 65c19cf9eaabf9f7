#pragma once
// A document of the application: a file it shows (none while untitled), the
// type it was read as, the file's modification date as last known, and the
// windows it makes. The program's document class derives from it, reads
// files in readFromURL and writes them in writeToURL; the shared
// DocumentController opens, finds and closes documents.
//
// What the document system does around those two operations lives here:
// - the change count, shown as the edited marker of the window;
// - autosave in place: a titled document of a writable type is saved to its
//   own file a short time after the last change, before it closes and when
//   the program ends; untitled documents are never autosaved, they ask at
//   close instead;
// - writes on a saving thread (when the document allows it), under the
//   document's lock, with what the write needs taken on the main thread
//   before it starts, and their effects handed back to the main thread;
// - the check before an in-place save that the file is still the one last
//   read or written;
// - revert, the save commands of the File menu (save, save as, save a copy,
//   duplicate, move, rename, revert to saved) and the save panel of an
//   untitled document;
// - one activity at a time per document (sheets, saves, reverts, closes),
//   queued in order, never waited for by a nested main loop;
// - a watch of the document's file that reports outside changes and
//   follows renames.
//
// Main thread only, except writeToURL and what it calls.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/DocumentError.h"
#include "kit/FileWatcher.h"
#include "kit/MainQueue.h"

namespace kit {

class Window;

// The code of the error a save reports when the user cancelled its panel.
inline constexpr long kUserCancelledErrorCode = -128;

// A change to the document's content as the change count hears of it.
enum class ChangeType { Done, Undone, Redone, Cleared };

// What a write is for: the document's own file (by the user, or the
// autosave), a new file that becomes the document's, or a copy elsewhere
// that leaves the document as it was.
enum class SaveOperation { Save, Autosave, SaveAs, SaveTo };

class Document : public std::enable_shared_from_this<Document> {
public:
    using Date = std::chrono::system_clock::time_point;
    // None on success.
    using SaveCompletion = std::function<void(const std::optional<DocumentError>& error)>;
    // Ends the activity it was handed to; call it once, on the main thread.
    using ActivityCompletion = std::function<void()>;
    using Activity = std::function<void(ActivityCompletion done)>;
    // Whether the document may close (the user did not cancel).
    using CloseCompletion = std::function<void(bool mayClose)>;

    // How long after the last change the autosave starts.
    static constexpr std::chrono::milliseconds kAutosaveDelay{1000};

    Document();
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // ---- File, type and date

    // The absolute path of the document's file; none while untitled. A new
    // path also moves the watch of the file.
    const std::optional<std::string>& fileURL() const { return fileURL_; }
    void setFileURL(std::optional<std::string> path);
    // The identifier of the document type (DocumentType::identifier).
    const std::string& fileType() const { return fileType_; }
    void setFileType(std::string type) { fileType_ = std::move(type); }
    // The date of the file's content as last read or written.
    const std::optional<Date>& fileModificationDate() const { return fileModificationDate_; }
    void setFileModificationDate(std::optional<Date> date) { fileModificationDate_ = date; }

    // The file's name without its extension; "Untitled" (then "Untitled 2",
    // ...) while untitled.
    virtual std::string displayName() const;
    void setUntitledNumber(int number) { untitledNumber_ = number; }

    // ---- Reading

    // Reads the file at path as the type; false, with error filled in when
    // given, when it cannot. The document may make itself untitled here.
    virtual bool readFromURL(const std::string& path, const std::string& type, DocumentError* error) = 0;
    // Reads the file again: the date from the file first, then readFromURL,
    // then the change count cleared. Run it inside an activity, so that no
    // write of this document runs meanwhile.
    bool revertToContentsOfURL(const std::string& path, const std::string& type, DocumentError* error);

    // ---- Windows

    // Makes the document's windows (once), then shows them.
    virtual void makeWindowControllers() = 0;
    virtual void showWindows() = 0;
    // The window that sheets and errors of the document belong to.
    virtual std::shared_ptr<Window> windowForSheet() const = 0;

    // ---- Changes

    void updateChangeCount(ChangeType change);
    bool isDocumentEdited() const { return changeCount_ != 0; }

    // ---- Writing

    // Whether a titled document is saved to its own file after each change.
    virtual bool autosavesInPlace() const { return false; }
    // Whether writeToURL may run on the saving thread for this write.
    virtual bool canAsynchronouslyWriteToURL(const std::string& /*path*/, const std::string& /*type*/,
                                             SaveOperation /*operation*/) const {
        return false;
    }
    // Main thread, just before each write: takes what writeToURL will use,
    // since the main thread may change the document while the write runs.
    virtual void prepareToWrite(const std::string& /*type*/, SaveOperation /*operation*/) {}
    // Writes the document to path, replacing a file there in one step (the
    // file is the old one or the new one, never a mix). Runs on the saving
    // thread or the main thread, under documentLock(); true on success. A
    // write that read the new file's modification date back as it made the
    // file sets *modificationDate to it: that date is the one recorded,
    // since the file may be another program's by the time the write has
    // returned. Without one, the date is read from the file after the write.
    virtual bool writeToURL(const std::string& path, const std::string& type, DocumentError* error,
                            std::optional<Date>* modificationDate);
    // Main thread, after each write: the outcome and, on success, the new
    // file's modification date as the file system holds it.
    virtual void didWrite(const std::string& /*path*/, const std::string& /*type*/, SaveOperation /*operation*/,
                          bool /*success*/, const std::optional<Date>& /*modificationDate*/) {}
    // Main thread: another program has changed the file at path since it
    // was last read or written, while the document holds changes of its own
    // that its next save writes over it. Told once per outside version: when
    // the change is noticed, else just before that save.
    virtual void willOverwriteChangedFile(const std::string& /*path*/) {}

    // The lock every write holds; the document's own storage takes it for
    // each of its calls, so that no storage call of the main thread falls
    // inside a write. Recursive: a write may call that storage itself.
    const std::shared_ptr<std::recursive_mutex>& documentLock() const { return lock_; }

    // Writes the document (as an activity, after those queued before it).
    // An in-place save of a file changed by another program reverts instead
    // while the document holds no changes; otherwise it goes ahead after
    // willOverwriteChangedFile.
    void saveToURL(const std::string& path, const std::string& type, SaveOperation operation,
                   SaveCompletion completion);
    // The File menu's commands; each runs as an activity, with its panel or
    // question as a sheet of the document's window.
    // Save: in place; an untitled document asks where (the save panel).
    void saveDocument(SaveCompletion completion = nullptr);
    // Save As: a new file that becomes the document's.
    void saveDocumentAs(SaveCompletion completion = nullptr);
    // Save a copy: a new file; the document stays with its own.
    void saveDocumentTo(SaveCompletion completion = nullptr);
    // Duplicate: a new untitled document with this one's content.
    void duplicateDocument();
    // Move To... and Rename...: the file goes to a new place or name, and
    // the document with it.
    void moveDocument(SaveCompletion completion = nullptr);
    void renameDocument(SaveCompletion completion = nullptr);
    void moveToURL(const std::string& path, SaveCompletion completion);
    // Revert to Saved: asks, then reads the file again.
    void revertDocumentToSaved();
    // A pending autosave now (as an activity); succeeds at once when none is due.
    void autosaveDocument(SaveCompletion completion = nullptr);
    bool hasPendingAutosave() const { return autosaveTimer_ != 0; }
    bool isWriting() const { return static_cast<bool>(writeJob_); }
    // Waits until a running write has ended and its effects are in place.
    void waitUntilWriteEnds();
    // When the program ends: waits for a running write, then writes a due
    // autosave on this thread. Nothing else of the document runs afterwards.
    void flushPendingSaves();

    // ---- Activities

    // Queues the activity; it runs once every activity queued before it has
    // ended. (The platform's flag is kept: no activity is ever waited for by
    // blocking, the queue is the synchronous part.)
    void performActivityWithSynchronousWaiting(bool waitSynchronously, Activity activity);
    bool isPerformingActivity() const { return activityRunning_ || !activities_.empty(); }

    // ---- The file on disk

    // Something happened to the document's file. The default, the document
    // system's own handling: when the file's date differs from
    // fileModificationDate, a document without changes reverts; one with
    // changes hears of it in willOverwriteChangedFile. When the file is
    // gone, the document counts its content as a change, to be saved again.
    virtual void presentedItemDidChange();
    // The file was renamed or moved to path; the document follows it.
    virtual void presentedItemDidMove(const std::string& path);
    // The document's file is now another (or none): title and the like.
    virtual void fileURLDidChange() {}

    // ---- Closing

    // Whether the document may close: a titled one with changes saves them
    // first, an untitled one with changes asks to save, not to save or to
    // cancel. As an activity.
    void canCloseDocument(CloseCompletion completion);
    // The window's close button: true when the document may close at once;
    // otherwise false, and the questions and saves run, then close().
    bool windowShouldCloseNow();
    // Closes the document's windows and takes it out of the shared
    // controller's list; activities still queued are dropped. Derived
    // classes tear down, then call this.
    virtual void close();
    bool isClosed() const { return closed_; }

private:
    struct WriteJob;
    using WriteDone = std::function<void(bool success, const std::optional<DocumentError>& error)>;

    static WriteDone shownOutcome(std::weak_ptr<Document> weak, SaveCompletion completion, ActivityCompletion done);
    void scheduleAutosave();
    void cancelAutosave();
    bool autosavesToOwnFile() const;
    bool isWritableType() const;
    void updateEditedMarker();
    void runActivities();
    // Queues an activity; dropped runs instead should the document close
    // before the activity's turn comes (or have closed already).
    void queueActivity(Activity activity, std::function<void()> dropped);
    void restartWatch();
    void startWrite(const std::string& path, const std::string& type, SaveOperation operation, bool synchronous,
                    WriteDone done);
    void finishWrite(const std::shared_ptr<WriteJob>& job);
    void saveInPlaceNow(SaveOperation operation, bool synchronous, WriteDone done);
    void saveWithPanel(SaveOperation operation, const std::string& title, SaveCompletion completion,
                       ActivityCompletion done);
    void moveWithPanel(const std::string& title, SaveCompletion completion);
    void moveFileNow(const std::string& path, SaveCompletion completion, ActivityCompletion done);
    void askToSave(const std::string& message, const std::string& information, CloseCompletion completion,
                   ActivityCompletion done);
    std::string writableType() const;
    std::vector<std::string> extensionsOf(const std::string& type) const;

    std::optional<std::string> fileURL_;
    std::string fileType_;
    std::optional<Date> fileModificationDate_;
    int untitledNumber_ = 1;

    long changeCount_ = 0;
    // Grows with every change, so a write knows whether changes came in
    // while it ran.
    std::uint64_t changeGeneration_ = 0;
    bool shownEdited_ = false;
    bool changesDiscarded_ = false;
    // The outside version of the file already reported (willOverwriteChangedFile).
    std::optional<Date> outsideVersionNoted_;

    std::shared_ptr<std::recursive_mutex> lock_ = std::make_shared<std::recursive_mutex>();
    std::shared_ptr<MainQueue> autosaveQueue_;
    MainQueue::TimerId autosaveTimer_ = 0;
    std::shared_ptr<WriteJob> writeJob_;

    struct QueuedActivity {
        Activity run;
        std::function<void()> dropped;
    };
    std::deque<QueuedActivity> activities_;
    bool activityRunning_ = false;
    bool runningActivities_ = false;

    std::unique_ptr<FileWatcher::Watch> watch_;
    bool autosaveErrorShown_ = false;
    bool closed_ = false;
};

// The modification date of the file at path (links followed); none when it
// cannot be read.
std::optional<Document::Date> FileModificationDate(const std::string& path);

}  // namespace kit
