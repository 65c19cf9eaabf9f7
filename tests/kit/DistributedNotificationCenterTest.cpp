// The in-process distributed notification center: asynchronous delivery by
// name, objects kept apart from "no object", and removal that holds at once.
#include "kit/InProcessDistributedNotificationCenter.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/headless/HeadlessMainQueue.h"

namespace {

using kit::DistributedNotification;

class DistributedNotificationCenterTest : public testing::Test {
protected:
    void SetUp() override { previous_ = kit::MainQueue::install(queue_); }
    void TearDown() override { kit::MainQueue::install(previous_); }

    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::MainQueue> previous_;
    std::shared_ptr<kit::InProcessDistributedNotificationCenter> center_ =
        std::make_shared<kit::InProcessDistributedNotificationCenter>();
};

TEST_F(DistributedNotificationCenterTest, DeliversByNameLaterWithTheObjectAsSent) {
    std::vector<std::string> seen;
    const auto record = [&seen](const std::string& who) {
        return [&seen, who](const DistributedNotification& n) {
            seen.push_back(who + ":" + n.name + ":" + (n.object ? "[" + *n.object + "]" : "none"));
        };
    };
    center_->addObserver("Check", record("first"));
    center_->addObserver("Check", record("second"));
    center_->addObserver("Other", record("other"));
    EXPECT_TRUE(center_->post("Check", std::string("/a/Novel.scriv")));
    center_->post("Check", std::string());
    center_->post("Check", std::nullopt);
    EXPECT_TRUE(seen.empty());  // never inside post()
    queue_->runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"first:Check:[/a/Novel.scriv]", "second:Check:[/a/Novel.scriv]",
                                              "first:Check:[]", "second:Check:[]", "first:Check:none",
                                              "second:Check:none"}));
    ASSERT_EQ(center_->posted().size(), 3u);
    EXPECT_FALSE(center_->posted()[2].object.has_value());
}

TEST_F(DistributedNotificationCenterTest, ARemovedObserverIsNotCalledAgain) {
    int calls = 0;
    kit::DistributedNotificationCenter::Token second = 0;
    center_->addObserver("Result", [&](const DistributedNotification&) {
        ++calls;
        center_->removeObserver(second);  // removed by an earlier observer of the same post
    });
    second = center_->addObserver("Result", [&](const DistributedNotification&) { calls += 100; });
    const auto third = center_->addObserver("Result", [&](const DistributedNotification&) { calls += 10000; });
    center_->post("Result", std::string("YES"));
    center_->removeObserver(third);  // after the post, before its delivery
    queue_->runUntilIdle();
    EXPECT_EQ(calls, 1);

    // An observer may post; that post waits for the next turn of the queue.
    center_->addObserver("Ping", [&](const DistributedNotification&) { center_->post("Result", std::nullopt); });
    center_->post("Ping", std::nullopt);
    queue_->runUntilIdle();
    EXPECT_EQ(calls, 2);
    center_->removeObserver(0);  // names nothing
}

}  // namespace
