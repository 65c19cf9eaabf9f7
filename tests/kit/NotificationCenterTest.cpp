/*
 * Checks in-process delivery: a post runs the observers of that name on the posting thread, in the
 * order they were added, before it returns. Observers write into locals captured by reference, so
 * the final log or count shows who ran and when. Registering yields a token, which the later tests
 * use to end an observer, even from inside a running post.
 */
#include "kit/NotificationCenter.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kit::Notification;
using kit::NotificationCenter;

TEST(NotificationCenterTest, ObserversOfTheNameReceiveThePostInOrder) {
    NotificationCenter center;
    std::string log;
    center.addObserver("SHOW_UPDATE_STATUS", [&](const Notification& n) {
        log += "1:" + n.name + (n.userInfo ? "+info" : "") + ";";
    });
    center.addObserver("JAVASCRIPT_UPDATED_NOTIFICATION", [&](const Notification&) { log += "other;"; });
    center.addObserver("SHOW_UPDATE_STATUS", [&](const Notification&) { log += "2;"; });

    center.post("SHOW_UPDATE_STATUS");
    EXPECT_EQ(log, "1:SHOW_UPDATE_STATUS;2;");  // delivered before post returns

    log.clear();
    // Names match by exact case, so the lower-case spelling finds no observer, and a post nobody
    // listens to leaves the log empty.
    center.post("show_update_status");
    center.post("NOBODY_LISTENS");
    EXPECT_EQ(log, "");
}

TEST(NotificationCenterTest, PayloadReachesObserversAsUserInfo) {
    NotificationCenter center;
    std::optional<Json::Value> received;
    center.addObserver("SHOW_WEBSITE_UPDATES_NOTIFICATION", [&](const Notification& n) { received = n.userInfo; });
    Json::Value payload(Json::objectValue);
    payload["response"] = "<feed/>";
    center.post("SHOW_WEBSITE_UPDATES_NOTIFICATION", payload);
    ASSERT_TRUE(received);
    EXPECT_EQ((*received)["response"].asString(), "<feed/>");
}

TEST(NotificationCenterTest, RemovalTakesEffectAtOnceEvenDuringAPost) {
    NotificationCenter center;
    std::string log;
    // Both tokens are declared ahead of the observers because the lambdas hold them by reference
    // and read them at post time, after addObserver has filled them in.
    NotificationCenter::Token second = 0;
    NotificationCenter::Token self = 0;
    center.addObserver("N", [&](const Notification&) {
        log += "a";
        center.removeObserver(second);  // not yet reached in this post
        center.addObserver("N", [&](const Notification&) { log += "late"; });
    });
    second = center.addObserver("N", [&](const Notification&) { log += "b"; });
    self = center.addObserver("N", [&](const Notification&) {
        log += "c";
        center.removeObserver(self);
    });

    center.post("N");
    EXPECT_EQ(log, "ac");  // the observer added during the post waits for the next one
    log.clear();
    center.post("N");
    // The first post removed "b" and the "c" observer and left one late observer. This post runs
    // "a", which adds a second late observer, then the first late one, giving "alate"; the second
    // has to wait again.
    EXPECT_EQ(log, "alate");
    center.removeObserver(12345);  // unknown tokens are ignored
}

TEST(NotificationCenterTest, PostsFromOtherThreadsRunThere) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            const std::thread::id me = std::this_thread::get_id();
            // The thread id is copied into the observer so that it can tell its own thread's posts
            // from the rest. Each thread counts its own 1000 posts and removes its observer only
            // after the loop, so four threads make exactly 4000.
            const auto token = center.addObserver("N", [&, me](const Notification&) {
                if (std::this_thread::get_id() != me) {
                    // Other threads' posts reach this observer too; only count mine.
                    return;
                }
                ++calls;
            });
            for (int i = 0; i < 1000; ++i) {
                center.post("N");
            }
            center.removeObserver(token);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(calls, 4000);
}

}  // namespace
