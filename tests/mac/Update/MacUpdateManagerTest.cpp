// The update manager's answers and state for each of the updater's events,
// over an updater that plays scripted events.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Services/MacUpdateManager.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/headless/HeadlessShellUpdater.h"

namespace {

using Event = kit::HeadlessShellUpdater::Event;
using Kind = Event::Kind;

// The size lies above the 32-bit limit and the notes address carries a host and a query, so that
// the capping and trimming checked further down have something to act on.
const kit::ShellUpdateItem kItem{"3.6.0", "https://updates.example/installers/full.zip",
                                 "https://updates.example/notes/3.6.0.html?lang=en", 5000000000};

// Every event carries the same item and an error; the scripts here give a code only with Abort.
Event Step(Kind kind, int code = 0) { return {kind, kItem, {code, "scripted"}}; }

struct Flags {
    bool available = false;
    bool downloading = false;
    bool ready = false;
    bool failed = false;
    bool outside = false;
    // Lets one EXPECT_EQ compare all five flags, so a flag set by mistake fails a case just as a
    // missing one does.
    bool operator==(const Flags&) const = default;
};

// googletest prints a failed comparison through this operator; without it the flags would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const Flags& flags) {
    return out << "available " << flags.available << ", downloading " << flags.downloading << ", ready "
               << flags.ready << ", failed " << flags.failed << ", outside " << flags.outside;
}

class MacUpdateManagerTest : public testing::Test {
protected:
    // The queue is global to the process, so the one in place before is kept and put back
    // afterwards; otherwise later tests would go on with this one.
    void SetUp() override { previousQueue_ = kit::MainQueue::install(queue_); }
    void TearDown() override { kit::MainQueue::install(previousQueue_); }

    // Asks for an update; answers go to the list.
    void Request(std::vector<bool>& answers) {
        // The callback refers to the caller's list, which therefore has to live until the queue
        // has run. Each answer is appended, so a second one would show as an extra element.
        manager_->downloadShellUpdateIfAvailableFromUrl("https://updates.example/feed.json",
                                                        [&answers](bool ready) { answers.push_back(ready); });
    }
    Flags State() const {
        // Filled by position: the order must match the fields of Flags.
        return {manager_->isUpdateAvailable(), manager_->isDownloading(), manager_->isReadyToInstall(),
                manager_->didDownloadFail(), manager_->isOutsideApplications()};
    }

    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::MainQueue> previousQueue_;
    std::shared_ptr<kit::HeadlessShellUpdater> updater_ = std::make_shared<kit::HeadlessShellUpdater>();
    std::shared_ptr<MacUpdateManager> manager_ = MacUpdateManager::create(updater_);
};

TEST_F(MacUpdateManagerTest, EachAttemptAnswersOnceAsItsEventsSay) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool answer;
        Flags flags;
        // The updater's settings restored (automatic checks off, downloads on).
        bool reconfigured = false;
    };
    // The flags read available, downloading, ready, failed, outside. Note how aborts differ: after
    // FoundUpdate alone, code 1000 takes the availability back and leaves all flags false, while
    // code 3000 after a finished download keeps it and sets failed as well.
    const std::vector<Case> cases = {
        {"prepared",
         {Step(Kind::FeedLoaded), Step(Kind::FoundUpdate), Step(Kind::WillDownload), Step(Kind::Downloaded),
          Step(Kind::WillExtract), Step(Kind::Extracted), Step(Kind::WillInstallOnQuit)},
         true,
         {true, false, true, false, false},
         true},
        {"no update", {Step(Kind::FeedLoaded), Step(Kind::NoUpdate), Step(Kind::Abort, 1001)}, false, {}},
        {"download failed",
         {Step(Kind::FoundUpdate), Step(Kind::WillDownload), Step(Kind::DownloadFailed)},
         false,
         {true, false, false, true, false},
         true},
        // Aborts answer too: the update check would otherwise never end.
        {"feed unreadable", {Step(Kind::Abort, 1002)}, false, {}},
        {"found, then the feed group", {Step(Kind::FoundUpdate), Step(Kind::Abort, 1000)}, false, {}},
        {"not where it can replace itself", {Step(Kind::Abort, 1003)}, false, {false, false, false, false, true}},
        {"unpacking failed",
         {Step(Kind::FoundUpdate), Step(Kind::WillDownload), Step(Kind::Downloaded), Step(Kind::Abort, 3000)},
         false,
         {true, false, false, true, false}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new updater and manager for each case, so that no flag or setting carries over from
        // the one before.
        updater_ = std::make_shared<kit::HeadlessShellUpdater>();
        manager_ = MacUpdateManager::create(updater_);
        updater_->script(testCase.events);
        std::vector<bool> answers;
        Request(answers);
        EXPECT_TRUE(answers.empty()) << "the check runs later, on the main queue";
        queue_->runUntilIdle();
        // Comparing the whole list checks the value and the count together. In "no update", both
        // NoUpdate and the Abort after it end the attempt, yet only one answer may come.
        EXPECT_EQ(answers, std::vector<bool>{testCase.answer});
        EXPECT_EQ(State(), testCase.flags);
        EXPECT_FALSE(updater_->updateInProgress());
        EXPECT_EQ(updater_->automaticallyChecksForUpdates(), !testCase.reconfigured);
        EXPECT_TRUE(updater_->automaticallyDownloadsUpdates()) << "every request turns them on";
    }
    // These are the objects of the last case, which made a single request; hence one feed address
    // in the list.
    EXPECT_EQ(manager_->appcastUrl(), "https://updates.example/feed.json");
    EXPECT_EQ(updater_->feedUrls(), std::vector<std::string>{"https://updates.example/feed.json"});
}

TEST_F(MacUpdateManagerTest, FoundUpdateIsRecordedAndAFailureOutlivesANoUpdate) {
    updater_->script({Step(Kind::FoundUpdate), Step(Kind::WillDownload), Step(Kind::DownloadFailed)});
    std::vector<bool> answers;
    Request(answers);
    queue_->runUntilIdle();
    EXPECT_EQ(manager_->availableVersion(), "3.6.0");
    // Host and query are dropped: only the path of the notes address remains.
    EXPECT_EQ(manager_->availableReleaseNotesUrl(), "/notes/3.6.0.html");
    EXPECT_EQ(manager_->availableFileSize(), 2147483647) << "a size beyond 32 bits stays the largest";
    Request(answers);  // no script: no update found
    queue_->runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_TRUE(manager_->didDownloadFail());
    EXPECT_FALSE(manager_->isUpdateAvailable());

    // Outside the tree it can replace, until a later update is found.
    updater_->script({Step(Kind::Abort, 1004)});
    Request(answers);
    queue_->runUntilIdle();
    EXPECT_TRUE(manager_->isOutsideApplications());
    EXPECT_FALSE(manager_->didDownloadFail());
    // The pause stops the script right after the find, so the next check shows that finding an
    // update clears the flag, before the attempt has ended.
    updater_->script({Step(Kind::FoundUpdate), Step(Kind::Pause), Step(Kind::NoUpdate)});
    Request(answers);
    queue_->runUntilIdle();
    EXPECT_FALSE(manager_->isOutsideApplications());
    updater_->resume();
    queue_->runUntilIdle();
    // Four requests, four answers, all no: the last came only after the resume.
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false, false}));
}

TEST_F(MacUpdateManagerTest, ABusyUpdaterAnswersNoAtOnceAndAReadyUpdateAnswersYesAtOnce) {
    // The pause leaves the attempt in progress, so that the second request meets a busy updater.
    updater_->script({Step(Kind::FoundUpdate), Step(Kind::WillDownload), Step(Kind::Pause), Step(Kind::Downloaded),
                      Step(Kind::WillInstallOnQuit)});
    std::vector<bool> first;
    Request(first);
    queue_->runUntilIdle();
    ASSERT_TRUE(updater_->updateInProgress());

    std::vector<bool> second;
    Request(second);
    // Checked without running the queue, so the answer has to come within the call itself.
    EXPECT_EQ(second, std::vector<bool>{false}) << "dropped, yet answered";
    updater_->resume();
    queue_->runUntilIdle();
    EXPECT_EQ(first, std::vector<bool>{true});
    // Still one attempt: the second request was answered but started nothing.
    EXPECT_EQ(updater_->attempts(), 1u);

    // Ready: yes at once, and a new attempt still runs; this one finds
    // nothing, which clears the ready state but answers no second time.
    std::vector<bool> third;
    Request(third);
    EXPECT_EQ(third, std::vector<bool>{true});
    queue_->runUntilIdle();
    EXPECT_EQ(updater_->attempts(), 2u);
    EXPECT_EQ(third, std::vector<bool>{true});
    EXPECT_FALSE(manager_->isReadyToInstall());
    EXPECT_EQ(first, std::vector<bool>{true});
}

TEST_F(MacUpdateManagerTest, InstallingAtOnceRunsTheUpdatersActionOnlyOnceAnUpdateIsPrepared) {
    // With nothing prepared the call must do nothing, as the count of 0 shows.
    manager_->installAvailableUpdate();
    EXPECT_EQ(updater_->immediateInstalls(), 0);
    // WillInstallOnQuit is the event that makes the update installable; the download steps can be
    // left out.
    updater_->script({Step(Kind::FoundUpdate), Step(Kind::WillInstallOnQuit)});
    std::vector<bool> answers;
    Request(answers);
    queue_->runUntilIdle();
    manager_->installAvailableUpdate();
    EXPECT_EQ(updater_->immediateInstalls(), 1);
    // Quitting after an immediate install must not install the same update a second time.
    updater_->installUpdateAtQuit();
    EXPECT_EQ(updater_->installsAtQuit(), 0) << "already installed";
}

}  // namespace
