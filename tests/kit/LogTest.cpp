// The core and the kit log through one channel: the sink the kit installs
// sees the core's lines too, and without a sink both go to standard error.
#include "kit/Log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sync/Ulysses/OVUlyssesBackgroundQueue.h"

namespace {

const std::string kCoreLine =
    "AddTaskToQueue(): aborting task with itemId read-1 because one already exists with that ID";

// A line the core writes on its own: a task queued twice.
void LogFromTheCore() {
    OVUlyssesBackgroundQueue queue;
    queue.AddTaskToQueue(4, {"read-1", [] {}, {}});
    queue.AddTaskToQueue(4, {"read-1", [] {}, {}});
}

TEST(LogTest, TheCoresLinesReachTheSinkTheKitInstalled) {
    std::vector<std::string> lines;
    const kit::LogSink previous = kit::SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
    kit::Log("from the kit");
    LogFromTheCore();
    kit::SetLogSink(previous);
    EXPECT_EQ(lines, (std::vector<std::string>{"from the kit", kCoreLine}));
}

TEST(LogTest, WithoutASinkBothGoToStandardErrorAndNothingToStandardOutput) {
    const kit::LogSink previous = kit::SetLogSink(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kit::Log("from the kit");
    LogFromTheCore();
    const std::string standardError = testing::internal::GetCapturedStderr();
    const std::string standardOutput = testing::internal::GetCapturedStdout();
    kit::SetLogSink(previous);
    EXPECT_EQ(standardError, "from the kit\n" + kCoreLine + "\n");
    EXPECT_EQ(standardOutput, "");
}

}  // namespace
