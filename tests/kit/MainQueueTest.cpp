#include "kit/headless/HeadlessMainQueue.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::HeadlessMainQueue;
using kit::MainQueue;

TEST(MainQueueTest, TasksFromAnyThreadRunInOrderOnThePumpingThread) {
    HeadlessMainQueue queue;
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<bool> otherThread{false};
    int ran = 0;
    const std::thread::id mainThread = std::this_thread::get_id();

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                queue.post([&, t, i] {
                    otherThread = otherThread || std::this_thread::get_id() != mainThread;
                    seen[t].push_back(i);
                    ++ran;
                });
            }
        });
    }
    EXPECT_TRUE(queue.runUntil([&] { return ran == kThreads * kEach; }, 10s));
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_FALSE(otherThread);
    for (const auto& order : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(order[i], i);
        }
    }
}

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
    EXPECT_EQ(queue.advance(200ms), 2u);
    EXPECT_EQ(log, "[now][100a][after 100a][100b][150][300]");
    EXPECT_EQ(queue.now(), 300ms);
    EXPECT_EQ(queue.pendingTimers(), 0u);

    queue.postDelayed(0ms, [&] { log += "[zero]"; });
    queue.runUntilIdle();
    EXPECT_EQ(log.find("[zero]"), std::string::npos);
    queue.advance(0ms);
    EXPECT_NE(log.find("[zero]"), std::string::npos);
}

TEST(MainQueueTest, CancelDropsOnlyWhatHasNotRun) {
    HeadlessMainQueue queue;
    auto owner = std::make_shared<int>(0);
    int ran = 0;
    const MainQueue::TimerId dropped = queue.postDelayed(500ms, [owner, &ran] { ++ran; });
    const MainQueue::TimerId kept = queue.postDelayed(100ms, [&ran] { ++ran; });
    EXPECT_NE(dropped, kept);
    EXPECT_EQ(owner.use_count(), 2);
    EXPECT_TRUE(queue.cancel(dropped));
    EXPECT_EQ(owner.use_count(), 1);  // what the task held is let go at once
    EXPECT_FALSE(queue.cancel(dropped));
    queue.advance(1s);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(queue.cancel(kept));
    EXPECT_FALSE(queue.cancel(0));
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
    EXPECT_EQ(MainQueue::install(first), mine);
}

}  // namespace
