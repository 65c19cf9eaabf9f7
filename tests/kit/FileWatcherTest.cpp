// The headless file watcher beyond the contract all backends share
// (KitContract.h: rewrites, replaces, renames): coalescing on the fake clock,
// folders, and an end that is immediate.
#include "kit/headless/HeadlessFileWatcher.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/headless/HeadlessMainQueue.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kit::FileChange;

// Every event is timed on the queue installed here, so a callback can arrive only inside an
// advance() that a test makes.
class FileWatcherTest : public testing::Test {
protected:
    // install() hands back the queue it replaces; TearDown puts that one back, so the fake clock
    // doesn't leak into later tests.
    void SetUp() override { previous_ = kit::MainQueue::install(queue_); }
    void TearDown() override { kit::MainQueue::install(previous_); }

    std::unique_ptr<kit::FileWatcher::Watch> Watch(const std::string& path) {
        return watcher_.watch(path, 100ms, [this](const FileChange& change) { seen_.push_back(change); });
    }

    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::MainQueue> previous_;
    kit::HeadlessFileWatcher watcher_;
    std::vector<FileChange> seen_;
    ostrel::test::TempDir dir_;
};

TEST_F(FileWatcherTest, EventsWithinTheCoalescingTimeArriveAsOneCallback) {
    const std::string file = dir_.file("doc.ostrel");
    auto watch = Watch(file);
    watcher_.fileChanged(file);
    watcher_.fileChanged(file);
    // A sibling in the same folder must not count for the watch of doc.ostrel.
    watcher_.fileChanged(dir_.file("other"));
    queue_->runUntilIdle();
    EXPECT_TRUE(seen_.empty());  // nothing inside the event itself
    // The events came at 0 ms with a coalescing time of 100 ms: nothing may show at 99, and the
    // next millisecond delivers both as one.
    queue_->advance(99ms);
    EXPECT_TRUE(seen_.empty());
    queue_->advance(1ms);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].path, file);
    EXPECT_FALSE(seen_[0].renamed);
    watcher_.fileChanged(file);
    queue_->advance(100ms);
    EXPECT_EQ(seen_.size(), 2u);
}

TEST_F(FileWatcherTest, AFolderCountsItsDirectEntries) {
    const std::string package = dir_.file("Novel.scriv");
    std::filesystem::create_directories(package + "/Files");
    auto watch = Watch(package);
    // Two levels below the package, so not a direct entry. Data is never created: the watcher goes
    // by what it is told here.
    watcher_.fileChanged(package + "/Files/Data/synopsis.txt");
    queue_->advance(100ms);
    EXPECT_TRUE(seen_.empty());
    // The old and the new name are both direct entries, yet the one rename gives one callback.
    watcher_.fileRenamed(package + "/Novel.scrivx.tmp", package + "/Novel.scrivx");
    queue_->advance(100ms);
    EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(FileWatcherTest, EndingTheWatchStopsCallbacksAtOnce) {
    const std::string file = dir_.file("doc.ostrel");
    auto ended = Watch(file);
    auto kept = Watch(file);
    watcher_.fileChanged(file);
    ended.reset();  // its delivery was already due
    queue_->advance(200ms);
    EXPECT_EQ(seen_.size(), 1u);  // only the kept watch's
    EXPECT_EQ(watcher_.watchCount(), 1u);

    // A callback may end its own watch.
    std::unique_ptr<kit::FileWatcher::Watch> self;
    int calls = 0;
    // self is captured by reference because the handle exists only once watch() has returned. The
    // reset comes last, so the body uses nothing after ending its own watch.
    self = watcher_.watch(file, 10ms, [&](const FileChange&) {
        ++calls;
        self.reset();
    });
    watcher_.fileChanged(file);
    queue_->advance(10ms);
    watcher_.fileChanged(file);
    queue_->advance(10ms);
    EXPECT_EQ(calls, 1);
    // The kept watch waits 100 ms and the clock has moved only 20 since these changes began, so
    // its timer still stands.
    EXPECT_EQ(queue_->pendingTimers(), 1u);  // the kept watch's
}

}  // namespace
