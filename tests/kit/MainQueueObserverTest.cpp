/*
 * Checks that a notification posted on any thread is handled later on the main queue, and not at
 * all once its owner or registration has gone. A post to the center reaches the observer, which
 * puts the handler's call on the installed main queue. The fixture installs a queue that runs only
 * when pumped, so between post and pump a test can see that nothing has run yet, or take the owner
 * or observer away.
 */
#include "kit/MainQueueObserver.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/headless/HeadlessMainQueue.h"

namespace {

using kit::MainQueueObserver;
using kit::Notification;

struct Owner {
    std::vector<std::string> seen;
    std::optional<std::thread::id> thread;
};

class MainQueueObserverTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = kit::MainQueue::install(queue_); }
    void TearDown() override { kit::MainQueue::install(previous_); }

    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    kit::NotificationCenter center_;

private:
    std::shared_ptr<kit::MainQueue> previous_;
};

TEST_F(MainQueueObserverTest, APostFromAnyThreadIsHandledLaterOnTheMainQueue) {
    auto owner = std::make_shared<Owner>();
    MainQueueObserver observer(center_);
    observer.observe<Owner>("N", owner, [](Owner& o, const Notification& n) {
        std::string seen = n.name;
        // The guard lets a post without info through; here N carries k = v and is noted as "N:v".
        if (n.userInfo) {
            seen += ':';
            seen += (*n.userInfo)["k"].asString();
        }
        o.seen.push_back(seen);
        o.thread = std::this_thread::get_id();
    });
    observer.observe<Owner>("M", owner, [](Owner& o, const Notification& n) { o.seen.push_back(n.name); });
    Json::Value info(Json::objectValue);
    info["k"] = "v";
    // Joined before any check, so all three posts are made and nothing else touches owner. OTHER
    // has no observer and must leave no trace.
    std::thread([&] {
        center_.post("N", info);
        center_.post("M");
        center_.post("OTHER");
    }).join();
    EXPECT_TRUE(owner->seen.empty());  // not on the posting thread
    queue_->runUntilIdle();
    EXPECT_EQ(owner->seen, (std::vector<std::string>{"N:v", "M"}));
    EXPECT_EQ(owner->thread, std::this_thread::get_id());
}

TEST_F(MainQueueObserverTest, NothingRunsOnceTheOwnerOrTheRegistrationsHaveGone) {
    enum class Gone { Owner, Observer, RemoveAll };
    for (const Gone gone : {Gone::Owner, Gone::Observer, Gone::RemoveAll}) {
        SCOPED_TRACE(static_cast<int>(gone));
        int handled = 0;
        auto owner = std::make_shared<Owner>();
        auto observer = std::make_unique<MainQueueObserver>(center_);
        observer->observe<Owner>("N", owner, [&handled](Owner&, const Notification&) { ++handled; });
        center_.post("N");  // on its way to the main queue when its owner or observer goes
        switch (gone) {
            // This drops the last strong reference, so the observer must not be keeping the owner
            // alive itself.
            case Gone::Owner: owner.reset(); break;
            case Gone::Observer: observer.reset(); break;
            case Gone::RemoveAll: observer->removeAll(); break;
        }
        queue_->runUntilIdle();
        EXPECT_EQ(handled, 0);
        // With only the owner gone the registration may still stand, so nothing is asked about the
        // queue in that case.
        if (gone != Gone::Owner) {
            // The registration went with it: a later post queues nothing.
            center_.post("N");
            EXPECT_EQ(queue_->pendingTasks(), 0u);
        }
    }
}

}  // namespace
