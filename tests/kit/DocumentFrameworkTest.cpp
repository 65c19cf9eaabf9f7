// The document framework on the headless backend: the change count and its
// marker, the debounced autosave, writes on the saving thread under the
// document's lock, the file check before a save, the watch of the file,
// activities one at a time, save panels, and the questions at close and quit.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Util/SafeFiles.h"
#include "kit/Application.h"
#include "kit/DocumentController.h"
#include "kit/headless/HeadlessApplication.h"
#include "kit/headless/HeadlessDialogs.h"
#include "kit/headless/HeadlessFileWatcher.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/headless/HeadlessRecentDocuments.h"
#include "kit/headless/HeadlessWindow.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kit::ChangeType;
using kit::SaveOperation;
using ostrel::test::ReadWholeFile;
using ostrel::test::WriteWholeFile;

// A plain-text document: its text is written as it was when the write began.
class NoteDocument : public kit::Document {
public:
    bool readFromURL(const std::string& path, const std::string&, kit::DocumentError* error) override {
        ++reads;
        if (failReads) {
            if (error) *error = {"Test", 1, "Unreadable", "Unreadable"};
            return false;
        }
        text = ReadWholeFile(path);
        return true;
    }
    void makeWindowControllers() override {
        if (window) return;
        window = std::dynamic_pointer_cast<kit::HeadlessWindow>(kit::Window::make());
        std::weak_ptr<kit::Document> weak = weak_from_this();
        window->setCloseRequestHandler([weak] {
            auto self = weak.lock();
            return !self || self->windowShouldCloseNow();
        });
        window->setClosedHandler([weak] {
            if (auto self = weak.lock()) self->close();
        });
    }
    void showWindows() override { window->present(); }
    std::shared_ptr<kit::Window> windowForSheet() const override { return window; }
    bool autosavesInPlace() const override { return true; }
    bool canAsynchronouslyWriteToURL(const std::string&, const std::string&, SaveOperation) const override {
        return async;
    }
    void prepareToWrite(const std::string&, SaveOperation) override {
        snapshot = text;
        ++writesBegun;
    }
    void didWrite(const std::string&, const std::string&, SaveOperation, bool, const std::optional<Date>&) override {
        ++writesEnded;
    }
    bool writeToURL(const std::string& path, const std::string&, kit::DocumentError*,
                    std::optional<Date>* modificationDate) override {
        writerThread = std::this_thread::get_id();
        if (gate) gate();
        ++writes;
        if (failWrites || !WriteFileAtomically(path, snapshot)) return false;
        *modificationDate = kit::FileModificationDate(path);
        if (afterWrite) afterWrite(path);
        return true;
    }
    void willOverwriteChangedFile(const std::string& path) override { overwritten.push_back(path); }
    void edit(const std::string& newText) {
        text = newText;
        updateChangeCount(ChangeType::Done);
    }

    std::shared_ptr<kit::HeadlessWindow> window;
    std::string text;
    std::string snapshot;
    bool async = false;
    bool failReads = false;
    bool failWrites = false;
    std::function<void()> gate;
    // Runs once the write has made the file and read its date.
    std::function<void(const std::string& path)> afterWrite;
    std::atomic<int> writes{0};
    int writesBegun = 0;
    int writesEnded = 0;
    int reads = 0;
    std::thread::id writerThread;
    std::vector<std::string> overwritten;
};

class NoteController : public kit::DocumentController {
public:
    // Both types produce a NoteDocument, which says yes to autosaving in place. Only the last flag
    // sets them apart, so a difference in behaviour between .note and .old files comes from the
    // registration.
    NoteController() {
        registerDocumentType({"test.note", {"note"}, "text/x-note", true});
        registerDocumentType({"test.old", {"old"}, "text/x-old", false});
    }

protected:
    std::shared_ptr<kit::Document> makeDocumentOfType(const std::string&) override {
        return std::make_shared<NoteDocument>();
    }
};

// Holds a write on the saving thread until the test lets it go, so that the
// test acts while the write is known to be running.
class WriteGate {
public:
    // For NoteDocument::gate; with firstOnly, later writes pass straight through.
    std::function<void()> hold(bool firstOnly = false) {
        return [this, firstOnly] {
            // Calls are counted only in the firstOnly mode. The first makes the count 1 and is
            // held; the second makes it 2 and returns before it reaches the lock.
            if (firstOnly && ++calls_ > 1) return;
            std::unique_lock<std::mutex> lock(mutex_);
            writing_ = true;
            changed_.notify_all();
            // The wait gives up the mutex, which lets waitUntilWriting and release get in. Its
            // condition also covers a release that came before the write, and wakeups without
            // cause.
            changed_.wait(lock, [this] { return released_; });
        };
    }
    // Whether a held write has begun within the time.
    bool waitUntilWriting() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The limit turns a write that never starts into a failed assertion instead of a test that
        // hangs.
        return changed_.wait_for(lock, 10s, [this] { return writing_; });
    }
    void release() {
        {
            // The lock ends with this block, before the notification, so the woken writer does not
            // run straight into a mutex that is still held.
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool writing_ = false;
    bool released_ = false;
    std::atomic<int> calls_{0};
};

class DocumentFrameworkTest : public testing::Test {
protected:
    // Each install hands back what was there before, which is kept so that TearDown can restore it
    // for the tests that follow.
    void SetUp() override {
        previousQueue_ = kit::MainQueue::install(queue_);
        previousDialogs_ = kit::Dialogs::install(dialogs_);
        previousWatcher_ = kit::FileWatcher::install(watcher_);
        previousRecent_ = kit::RecentDocuments::install(recent_);
        previousApplication_ = kit::Application::install(application_);
    }
    void TearDown() override {
        // Tasks still queued run while the headless backends are in place. After the restore they
        // would reach the previous ones instead. The backends are then put back in the reverse
        // order of their installation.
        queue_->runUntilIdle();
        kit::Application::install(previousApplication_);
        kit::RecentDocuments::install(previousRecent_);
        kit::FileWatcher::install(previousWatcher_);
        kit::Dialogs::install(previousDialogs_);
        kit::MainQueue::install(previousQueue_);
    }

    // A titled document read from a new file holding text.
    std::shared_ptr<NoteDocument> Open(const std::string& name, const std::string& text, bool async = false) {
        const std::string path = dir_.file(name);
        WriteWholeFile(path, text);
        std::shared_ptr<NoteDocument> opened;
        controller_.openDocumentWithContentsOfURL(path, true, [&](std::shared_ptr<kit::Document> d, bool, auto) {
            opened = std::dynamic_pointer_cast<NoteDocument>(d);
        });
        if (opened) opened->async = async;
        return opened;
    }

    std::shared_ptr<NoteDocument> Untitled() {
        return std::dynamic_pointer_cast<NoteDocument>(controller_.openUntitledDocumentAndDisplay(true, nullptr));
    }

    // Gives the file another modification time, as another program's save would.
    static void TouchLater(const std::string& path, const std::string& text) {
        WriteWholeFile(path, text);
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        // A plain rewrite could land on the same timestamp as the document's last read or save and
        // pass for no change. Five seconds ahead of the clock, the time is sure to differ from one
        // taken moments ago.
        times[0].tv_sec += 5;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // Only the request at the front counts: null means that there is none or that it is of another
    // kind. The list of pending requests is a local copy, so the alert is copied to lastAlert_ to
    // keep the returned pointer valid. Tests also read lastAlert_ directly after this call, and
    // the next successful call overwrites it.
    const kit::AlertRequest* PendingAlert() const {
        const auto pending = dialogs_->pending();
        if (pending.empty() || !std::holds_alternative<kit::AlertRequest>(pending.front().request)) return nullptr;
        lastAlert_ = std::get<kit::AlertRequest>(pending.front().request);
        return &lastAlert_;
    }
    std::optional<kit::SavePanelRequest> PendingSavePanel() const {
        const auto pending = dialogs_->pending();
        if (pending.empty() || !std::holds_alternative<kit::SavePanelRequest>(pending.front().request)) return {};
        return std::get<kit::SavePanelRequest>(pending.front().request);
    }

    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::HeadlessDialogs> dialogs_ = std::make_shared<kit::HeadlessDialogs>();
    std::shared_ptr<kit::HeadlessFileWatcher> watcher_ = std::make_shared<kit::HeadlessFileWatcher>();
    std::shared_ptr<kit::HeadlessRecentDocuments> recent_ = std::make_shared<kit::HeadlessRecentDocuments>();
    std::shared_ptr<kit::HeadlessApplication> application_ = std::make_shared<kit::HeadlessApplication>();
    ostrel::test::TempDir dir_;
    NoteController controller_;
    mutable kit::AlertRequest lastAlert_;

private:
    std::shared_ptr<kit::MainQueue> previousQueue_;
    std::shared_ptr<kit::Dialogs> previousDialogs_;
    std::shared_ptr<kit::FileWatcher> previousWatcher_;
    std::shared_ptr<kit::RecentDocuments> previousRecent_;
    std::shared_ptr<kit::Application> previousApplication_;
};

TEST_F(DocumentFrameworkTest, ChangesMarkTheWindowAndOneAutosaveFollowsTheLastOfThem) {
    auto doc = Open("plan.note", "v0");
    ASSERT_NE(doc, nullptr);
    doc->edit("v1");
    EXPECT_TRUE(doc->window->isDocumentEdited());
    // The second change comes at 0.6 s and moves the due time from 1.0 s to 1.6 s. At 1.5 s
    // nothing may have been written; the last 100 ms reach 1.6 s and bring the one write.
    queue_->advance(600ms);
    doc->edit("v2");
    queue_->advance(900ms);  // 1.5 s after the first change, 0.9 s after the last
    EXPECT_EQ(doc->writes, 0);
    queue_->advance(100ms);
    EXPECT_EQ(doc->writes, 1);
    EXPECT_EQ(ReadWholeFile(*doc->fileURL()), "v2");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->window->isDocumentEdited());
    // The document has to take over the file's new time after its own save, or the next check
    // would take that save for another program's.
    EXPECT_EQ(doc->fileModificationDate(), kit::FileModificationDate(*doc->fileURL()));

    // Undoing past the save is a change too; redoing it brings the saved text back.
    doc->text = "v1";
    // The change count knows nothing of the text, so the test puts the old text back by hand
    // before it reports the undo. The write a second later then has "v1" to take.
    doc->updateChangeCount(ChangeType::Undone);
    EXPECT_TRUE(doc->isDocumentEdited());
    queue_->advance(1s);
    EXPECT_EQ(doc->writes, 2);
    EXPECT_EQ(ReadWholeFile(*doc->fileURL()), "v1");
}

// Both documents agree to autosave in place, so what holds them back is the missing file in one
// case and the type's registration in the other. Five seconds is five times the autosave delay.
TEST_F(DocumentFrameworkTest, UntitledAndReadOnlyTypesAreNeverAutosaved) {
    auto untitled = Untitled();
    untitled->edit("draft");
    auto old = Open("older.old", "x");
    old->edit("y");
    EXPECT_FALSE(untitled->hasPendingAutosave());
    EXPECT_FALSE(old->hasPendingAutosave());
    queue_->advance(5s);
    EXPECT_EQ(untitled->writes + old->writes, 0);
    EXPECT_TRUE(untitled->isDocumentEdited());
    EXPECT_EQ(ReadWholeFile(*old->fileURL()), "x");
}

TEST_F(DocumentFrameworkTest, AnAsynchronousWriteUsesItsSnapshotHoldsTheLockAndKeepsLaterChanges) {
    auto doc = Open("plan.note", "v0", true);
    WriteGate gate;
    doc->gate = gate.hold();
    doc->edit("v1");
    // This starts the write on the saving thread and returns while the gate holds it there, which
    // is why the checks below can look at a write in progress.
    queue_->advance(1s);
    ASSERT_TRUE(gate.waitUntilWriting());
    EXPECT_NE(doc->writerThread, std::this_thread::get_id());
    EXPECT_TRUE(doc->isWriting());
    // The main thread's storage calls wait for the write.
    EXPECT_FALSE(doc->documentLock()->try_lock());
    doc->edit("v2");  // a change while the write runs
    gate.release();
    // The release only lets the saving thread go on. The test then pumps the main queue until the
    // document reports the write as over.
    ASSERT_TRUE(queue_->runUntil([&] { return !doc->isWriting(); }, 10s));
    EXPECT_EQ(ReadWholeFile(*doc->fileURL()), "v1");
    // The file holds "v1" while the text is "v2", so the end of the write must not mark the
    // document as saved. The later change still needs an autosave of its own.
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_TRUE(doc->hasPendingAutosave());
    // Cleared only once the write is over, because the saving thread reads gate during a write.
    doc->gate = nullptr;
    queue_->advance(1s);
    // The count rises before the file is written, so the count alone would let the test read the
    // file too early. The document must also have stopped writing.
    ASSERT_TRUE(queue_->runUntil([&] { return doc->writes == 2 && !doc->isWriting(); }, 10s));
    EXPECT_EQ(ReadWholeFile(*doc->fileURL()), "v2");
    EXPECT_FALSE(doc->isDocumentEdited());
}

TEST_F(DocumentFrameworkTest, AFailedAutosaveKeepsTheChangesTellsOnceAndTriesAgainAtTheNextChange) {
    auto doc = Open("plan.note", "v0");
    doc->failWrites = true;
    doc->edit("v1");
    queue_->advance(1s);
    EXPECT_TRUE(doc->isDocumentEdited());
    ASSERT_NE(PendingAlert(), nullptr);
    EXPECT_EQ(lastAlert_.messageText, "The document could not be saved.");
    dialogs_->answerAlert(kit::Dialogs::kFirstButton);
    doc->edit("v2");
    queue_->advance(1s);
    // Failed attempts are counted, so two edits a second apart give exactly two. No extra retry
    // ran between them.
    EXPECT_EQ(doc->writes, 2);
    EXPECT_TRUE(dialogs_->pending().empty());  // told once per failing streak
    doc->failWrites = false;
    doc->edit("v3");
    queue_->advance(1s);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(ReadWholeFile(*doc->fileURL()), "v3");
}

TEST_F(DocumentFrameworkTest, ASaveOverAFileChangedElsewhereRevertsOrKeepsItsVersionFirst) {
    // Without changes of its own the document takes the other version.
    auto clean = Open("clean.note", "mine");
    // The document has no changes of its own here, so the save reads the file instead of writing
    // it: no write is counted and the completion still reports success.
    TouchLater(*clean->fileURL(), "theirs");
    bool saved = false;
    clean->saveDocument([&](const auto& error) { saved = !error; });
    EXPECT_TRUE(saved);
    EXPECT_EQ(clean->writes, 0);
    EXPECT_EQ(clean->text, "theirs");
    EXPECT_EQ(clean->fileModificationDate(), kit::FileModificationDate(*clean->fileURL()));

    // With changes, the other version is told of once, then written over.
    auto edited = Open("edited.note", "mine");
    edited->edit("mine, edited");
    // The touch falls into the second in which the autosave is waiting, so the save itself is what
    // meets the foreign file time.
    TouchLater(*edited->fileURL(), "theirs");
    queue_->advance(1s);
    EXPECT_EQ(edited->overwritten, std::vector<std::string>{*edited->fileURL()});
    EXPECT_EQ(ReadWholeFile(*edited->fileURL()), "mine, edited");
    // The write before this one gave the document the file's new time. This save therefore finds a
    // file it knows, and the list of overwritten files stays at one entry.
    edited->edit("again");
    queue_->advance(1s);
    EXPECT_EQ(edited->overwritten.size(), 1u);
}

// Another program saves the file after the write has made it, before the
// framework hears the write's outcome: the date the write read back stays
// the document's, so the other version is still told apart from its own.
TEST_F(DocumentFrameworkTest, TheDateTheWriteReadBackIsKeptNotALaterLookAtTheFile) {
    auto doc = Open("plan.note", "mine");
    doc->edit("mine, edited");
    std::optional<kit::Document::Date> own;
    doc->afterWrite = [&](const std::string& path) {
        own = kit::FileModificationDate(path);
        TouchLater(path, "theirs");
    };
    doc->saveDocument();
    ASSERT_TRUE(own);
    EXPECT_EQ(doc->fileModificationDate(), own);
    EXPECT_NE(doc->fileModificationDate(), kit::FileModificationDate(*doc->fileURL()));
    // Without changes of its own, the next save takes the other version
    // instead of writing over it.
    doc->afterWrite = nullptr;
    doc->saveDocument();
    EXPECT_EQ(doc->writes, 1);
    EXPECT_EQ(doc->text, "theirs");
    EXPECT_EQ(ReadWholeFile(*doc->fileURL()), "theirs");
}

TEST_F(DocumentFrameworkTest, TheWatchRevertsAnUneditedDocumentAndFollowsRenames) {
    auto doc = Open("plan.note", "mine");
    const std::string path = *doc->fileURL();
    ASSERT_TRUE(watcher_->isWatching(path));
    // Its own save changes nothing.
    doc->edit("mine 2");
    queue_->advance(1s);
    // The event is real but the file's time is the one the document took at its own save, so no
    // read follows. The one read counted is that of the opening.
    watcher_->fileChanged(path);
    queue_->advance(200ms);
    EXPECT_EQ(doc->reads, 1);

    TouchLater(path, "theirs");
    watcher_->fileChanged(path);
    queue_->advance(200ms);
    EXPECT_EQ(doc->reads, 2);
    EXPECT_EQ(doc->text, "theirs");

    // With changes held, the other version is told of; the document keeps its own.
    doc->edit("mine 3");
    TouchLater(path, "theirs again");
    watcher_->fileChanged(path);
    // These 200 ms are enough for the watch to report but stay below the one second of the
    // autosave. The notice therefore comes from the watch and not from a save.
    queue_->advance(200ms);
    EXPECT_EQ(doc->overwritten, std::vector<std::string>{path});
    EXPECT_EQ(doc->text, "mine 3");
    // The waiting autosave runs here and puts "mine 3" in the file, so nothing is due when the
    // rename comes.
    queue_->advance(1s);

    const std::string renamed = dir_.file("renamed.note");
    // The disk changes before the watcher is told, so the file is already under its new name when
    // the document handles the event. A rename alone brings no new read, and reads stays at 2.
    std::filesystem::rename(path, renamed);
    watcher_->fileRenamed(path, renamed);
    queue_->advance(200ms);
    EXPECT_EQ(doc->fileURL(), renamed);
    EXPECT_EQ(doc->displayName(), "renamed");
    EXPECT_EQ(recent_->paths().front(), renamed);
    EXPECT_EQ(doc->reads, 2);

    // Gone: the content the window holds is saved again.
    std::filesystem::remove(renamed);
    // The missing file makes the document count as edited within the 200 ms. The autosave one
    // second later then creates the file again under its new name.
    watcher_->fileChanged(renamed);
    queue_->advance(200ms);
    EXPECT_TRUE(doc->isDocumentEdited());
    queue_->advance(1s);
    EXPECT_EQ(ReadWholeFile(renamed), "mine 3");
}

TEST_F(DocumentFrameworkTest, ActivitiesRunOneAtATimeInOrderAndCloseDropsTheRest) {
    auto doc = Untitled();
    std::vector<std::string> ran;
    kit::Document::ActivityCompletion first;
    kit::Document::ActivityCompletion second;
    doc->performActivityWithSynchronousWaiting(true, [&](auto done) {
        ran.push_back("first");
        first = done;
    });
    doc->performActivityWithSynchronousWaiting(true, [&](auto done) {
        ran.push_back("second");
        second = done;
    });
    doc->performActivityWithSynchronousWaiting(true, [&](auto done) {
        ran.push_back("third");
        done();
        done();  // a second end changes nothing
    });
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    first();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    first();  // ending again while the next one runs does not start a third early
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    second();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));

    doc->performActivityWithSynchronousWaiting(true, [&](auto done) { first = done; });
    doc->performActivityWithSynchronousWaiting(true, [&](auto) { ran.push_back("dropped"); });
    doc->close();
    first();
    EXPECT_EQ(ran.back(), "third");
}

TEST_F(DocumentFrameworkTest, AnUntitledDocumentIsSavedWhereThePanelSays) {
    auto doc = Untitled();
    doc->edit("new text");
    // It starts out holding an error, so an empty outcome later proves that the completion ran and
    // reported success.
    std::optional<kit::DocumentError> outcome = kit::DocumentError{};
    doc->saveDocument([&](const auto& error) { outcome = error; });
    const auto panel = PendingSavePanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->allowedExtensions, std::vector<std::string>{"note"});
    EXPECT_FALSE(panel->allowsOtherFileTypes);
    EXPECT_EQ(panel->suggestedName, "Untitled.note");
    ASSERT_TRUE(dialogs_->answerSavePanel(dir_.file("Trip")));  // the panel adds the extension
    EXPECT_FALSE(outcome);
    EXPECT_EQ(doc->fileURL(), dir_.file("Trip.note"));
    EXPECT_EQ(doc->fileType(), "test.note");
    EXPECT_EQ(ReadWholeFile(dir_.file("Trip.note")), "new text");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_TRUE(watcher_->isWatching(dir_.file("Trip.note")));
    EXPECT_EQ(recent_->paths().front(), dir_.file("Trip.note"));
    // From now on it autosaves in place.
    doc->edit("more");
    EXPECT_TRUE(doc->hasPendingAutosave());

    // A cancelled panel writes nothing and says so.
    auto other = Untitled();
    other->edit("x");
    other->saveDocument([&](const auto& error) { outcome = error; });
    // No path stands for Cancel. The outcome was empty after the first save, so an error in it now
    // can only come from this one.
    dialogs_->answerSavePanel(std::nullopt);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->code, kit::kUserCancelledErrorCode);
    EXPECT_EQ(other->fileURL(), std::nullopt);
}

TEST_F(DocumentFrameworkTest, ClosingAskAboutUntitledChangesAndSavesTitledOnes) {
    auto titled = Open("plan.note", "v0");
    titled->edit("v1");
    // False refuses this request only. The write is synchronous here, so the document has saved
    // and closed itself by the time the call returns.
    EXPECT_FALSE(titled->window->requestClose());  // saves first, then closes
    EXPECT_TRUE(titled->isClosed());
    EXPECT_EQ(ReadWholeFile(dir_.file("plan.note")), "v1");
    EXPECT_TRUE(dialogs_->pending().empty());

    auto untitled = Untitled();
    untitled->edit("draft");
    struct Case {
        int response;
        bool closed;
    };
    // Cancel keeps it open; Don't Save closes it without a write.
    for (const Case c : {Case{kit::Dialogs::kFirstButton + 2, false}, Case{kit::Dialogs::kAlertDismissed, false},
                         Case{kit::Dialogs::kFirstButton + 1, true}}) {
        EXPECT_FALSE(untitled->window->requestClose());
        ASSERT_NE(PendingAlert(), nullptr);
        EXPECT_EQ(lastAlert_.messageText, "Do you want to save the changes made to the document \u201cUntitled\u201d?");
        EXPECT_EQ(lastAlert_.buttons, (std::vector<std::string>{"Save\u2026", "Don't Save", "Cancel"}));
        dialogs_->answerAlert(c.response);
        EXPECT_EQ(untitled->isClosed(), c.closed);
    }
    EXPECT_EQ(untitled->writes, 0);

    // Save asks where, writes, then closes.
    auto another = Untitled();
    another->edit("keep me");
    another->window->requestClose();
    dialogs_->answerAlert(kit::Dialogs::kFirstButton);
    dialogs_->answerSavePanel(dir_.file("kept.note"));
    EXPECT_TRUE(another->isClosed());
    EXPECT_EQ(ReadWholeFile(dir_.file("kept.note")), "keep me");
    // Unchanged documents close at once.
    auto plain = Untitled();
    // With nothing to save there is no question to wait for, so the request itself is granted.
    EXPECT_TRUE(plain->window->requestClose());
}

TEST_F(DocumentFrameworkTest, QuitAsksEachDocumentInTurnAndTheEndWritesWhatIsDue) {
    auto titled = Open("plan.note", "v0");
    auto untitled = Untitled();
    untitled->edit("draft");
    titled->edit("v1");
    application_->requestTermination();
    EXPECT_EQ(ReadWholeFile(dir_.file("plan.note")), "v1");  // saved, no question
    ASSERT_NE(PendingAlert(), nullptr);
    dialogs_->answerAlert(kit::Dialogs::kFirstButton + 2);  // Cancel stops the quit
    EXPECT_FALSE(application_->terminated());
    EXPECT_FALSE(untitled->isClosed());

    // The titled document was saved in the first round and has nothing left to ask. The only
    // question is about the untitled one, and Don't Save lets the quit go through.
    application_->requestTermination();
    dialogs_->answerAlert(kit::Dialogs::kFirstButton + 1);
    EXPECT_TRUE(application_->terminated());

    // A change still waiting for its autosave is written as the program ends.
    auto last = Open("last.note", "v0", true);
    last->edit("final");
    // The clock has not moved, so the autosave is not yet due, and the document writes on the
    // saving thread. The flush must start that write and wait for it, because the file is read
    // right after without pumping.
    controller_.flushForTermination();
    EXPECT_EQ(ReadWholeFile(dir_.file("last.note")), "final");
    EXPECT_FALSE(last->hasPendingAutosave());
}

TEST_F(DocumentFrameworkTest, TheEndAlsoWaitsForTheWriteThatTheEndOfTheRunningOneStarts) {
    auto doc = Open("plan.note", "v0", true);
    const std::string path = *doc->fileURL();
    WriteGate gate;
    doc->gate = gate.hold(true);  // only the first write waits
    doc->edit("v1");
    queue_->advance(1s);
    ASSERT_TRUE(gate.waitUntilWriting());
    doc->edit("v2");
    queue_->advance(1s);  // its autosave waits behind the running write
    // The flush below waits on this thread, which is also the one that opens the gate. With the
    // gate still shut, that wait would have nobody to end it.
    gate.release();
    // The running write's end starts the queued autosave: the end of the
    // program waits for that one as well, and writes nothing twice.
    doc->flushPendingSaves();
    // Checked before any pumping, so the flush itself must have brought both writes to their end.
    EXPECT_EQ(doc->writesEnded, doc->writesBegun);
    ASSERT_TRUE(queue_->runUntil([&] { return doc->writesEnded == doc->writesBegun; }, 10s));
    EXPECT_EQ(doc->writes, 2);
    EXPECT_EQ(ReadWholeFile(path), "v2");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(doc->fileModificationDate(), kit::FileModificationDate(path));
}

TEST_F(DocumentFrameworkTest, AQuitAskedForWhileAWindowSavesOnItsWayToClosingGoesAhead) {
    auto doc = Open("plan.note", "v0", true);
    WriteGate gate;
    doc->gate = gate.hold();
    doc->edit("v1");
    EXPECT_FALSE(doc->window->requestClose());  // saves first, then closes
    // The clock was never advanced, so the write held here was started by the close request and
    // not by the autosave.
    ASSERT_TRUE(gate.waitUntilWriting());
    application_->requestTermination();  // while that save runs
    gate.release();
    ASSERT_TRUE(queue_->runUntil([&] { return doc->isClosed(); }, 10s));
    EXPECT_EQ(ReadWholeFile(dir_.file("plan.note")), "v1");
    EXPECT_TRUE(application_->terminated());
}

TEST_F(DocumentFrameworkTest, TheFileMenuCommandsCopyDuplicateMoveAndRevert) {
    auto doc = Open("plan.note", "v0");
    doc->edit("v1");
    doc->saveDocumentTo();
    dialogs_->answerSavePanel(dir_.file("copy.note"));
    EXPECT_EQ(ReadWholeFile(dir_.file("copy.note")), "v1");
    EXPECT_EQ(doc->fileURL(), dir_.file("plan.note"));
    EXPECT_TRUE(doc->isDocumentEdited());  // a copy saves nothing of the document's own
    // The autosave puts "v1" in plan.note and clears the edited state. The revert at the end
    // relies on that content.
    queue_->advance(1s);

    doc->duplicateDocument();
    ASSERT_EQ(controller_.documents().size(), 2u);
    // The duplicate is the newest document and so the last in the list. It has no file yet, which
    // is why it counts as edited from the start.
    auto duplicate = std::dynamic_pointer_cast<NoteDocument>(controller_.documents().back());
    EXPECT_EQ(duplicate->text, "v1");
    EXPECT_EQ(duplicate->fileURL(), std::nullopt);
    EXPECT_TRUE(duplicate->isDocumentEdited());

    std::optional<kit::DocumentError> moved = kit::DocumentError{};
    doc->moveToURL(dir_.file("moved.note"), [&](const auto& error) { moved = error; });
    EXPECT_FALSE(moved);
    EXPECT_EQ(doc->fileURL(), dir_.file("moved.note"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("plan.note")));
    EXPECT_TRUE(watcher_->isWatching(dir_.file("moved.note")));

    doc->edit("unsaved");
    // No time passes after the edit, so the file still holds "v1". The revert also has to drop the
    // waiting autosave, which would otherwise run for a change that no longer exists.
    doc->revertDocumentToSaved();
    ASSERT_NE(PendingAlert(), nullptr);
    EXPECT_EQ(lastAlert_.buttons, (std::vector<std::string>{"Revert", "Cancel"}));
    dialogs_->answerAlert(kit::Dialogs::kFirstButton);
    EXPECT_EQ(doc->text, "v1");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->hasPendingAutosave());
}

}  // namespace
