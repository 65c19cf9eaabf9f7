// The headless main queue's own part: pumped by the test, with a fake
// clock (what every main queue promises is in KitContract.h).
#include "kit/headless/HeadlessMainQueue.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::HeadlessMainQueue;
using kit::MainQueue;

TEST(MainQueueTest, NothingRunsUntilPumpedAndTasksPostedByTasksRunToo) {
    HeadlessMainQueue queue;
    std::string log;
    queue.post([&] {
        log += "a";
        queue.post([&] { log += "c"; });
    });
    queue.post([&] { log += "b"; });
    EXPECT_EQ(log, "");
    EXPECT_EQ(queue.pendingTasks(), 2u);
    // Two tasks were waiting, but the first posts a third while it runs. That one goes behind "b"
    // and is run and counted in the same call.
    EXPECT_EQ(queue.runUntilIdle(), 3u);
    EXPECT_EQ(log, "abc");
    EXPECT_EQ(queue.runUntilIdle(), 0u);
}

TEST(MainQueueTest, DelayedTasksFallDueOnTheFakeClock) {
    HeadlessMainQueue queue;
    std::string log;
    queue.postDelayed(300ms, [&] { log += "[300]"; });
    queue.postDelayed(100ms, [&] {
        log += "[100a]";
        // Work a timer queues runs right after it; a timer it sets runs in
        // the same advance when it falls due within it.
        queue.post([&] { log += "[after 100a]"; });
        queue.postDelayed(50ms, [&] { log += "[150]"; });
    });
    queue.postDelayed(100ms, [&] { log += "[100b]"; });
    queue.post([&] { log += "[now]"; });

    queue.advance(99ms);
    EXPECT_EQ(log, "[now]");
    queue.advance(1ms);
    EXPECT_EQ(log, "[now][100a][after 100a][100b]");
    // The clock goes from 100 ms to 300 ms. The timer set at 100 ms with a delay of 50 ms falls
    // due at 150 ms and runs before the older one at 300 ms.
    EXPECT_EQ(queue.advance(200ms), 2u);
    EXPECT_EQ(log, "[now][100a][after 100a][100b][150][300]");
    EXPECT_EQ(queue.now(), 300ms);
    EXPECT_EQ(queue.pendingTimers(), 0u);

    // A delay of zero still makes a timer, so pumping the queue does not run it. It takes an
    // advance, even one of 0 ms.
    queue.postDelayed(0ms, [&] { log += "[zero]"; });
    queue.runUntilIdle();
    EXPECT_EQ(log.find("[zero]"), std::string::npos);
    queue.advance(0ms);
    EXPECT_NE(log.find("[zero]"), std::string::npos);
}

TEST(MainQueueTest, RunUntilGivesUpAfterItsTimeout) {
    HeadlessMainQueue queue;
    queue.postDelayed(1ms, [] {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.runUntil([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(queue.pendingTimers(), 1u);  // real time does not move the fake clock
}

TEST(MainQueueTest, SharedIsTheInstalledQueue) {
    const std::shared_ptr<MainQueue> first = MainQueue::shared();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(MainQueue::shared(), first);

    auto mine = std::make_shared<HeadlessMainQueue>();
    EXPECT_EQ(MainQueue::install(mine), first);
    bool ran = false;
    MainQueue::shared()->post([&] { ran = true; });
    mine->runUntilIdle();
    EXPECT_TRUE(ran);
    // Installing returns the queue that was replaced, which proves that mine was the current one.
    // It also gives later tests the queue they would have had without this one.
    EXPECT_EQ(MainQueue::install(first), mine);
}

}  // namespace
