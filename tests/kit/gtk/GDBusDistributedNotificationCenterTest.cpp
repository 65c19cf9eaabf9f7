// The session-bus distributed notification center, on a bus of the test's
// own: posts cross the bus to other connections and back to the sender, the
// wire form is the documented signal, and removal holds at once.
#include "kit/gtk/GDBusDistributedNotificationCenter.h"

#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/GLibTestMainQueue.h"
#include "support/PrivateSessionBus.h"

namespace {

using namespace std::chrono_literals;
using Center = kit::GDBusDistributedNotificationCenter;
using kit::DistributedNotification;
using ostrel::test::RunMainContextUntil;

// Keeps an absent object apart from an empty one: "Ping" without an object becomes "Ping:none",
// with an empty string "Ping:[]".
std::string Describe(const DistributedNotification& n) {
    return n.name + ":" + (n.object ? "[" + *n.object + "]" : "none");
}

// Two connections on one private bus act as two programs. The bus is declared first, so it is
// running before they connect and goes away only after the fixture has released them.
class GDBusDistributedNotificationCenterTest : public testing::Test {
protected:
    ostrel::test::PrivateSessionBus bus_;
    std::shared_ptr<Center> ours_ = Center::connectToSessionBus();
    std::shared_ptr<Center> theirs_ = Center::connectToSessionBus();
};

TEST_F(GDBusDistributedNotificationCenterTest, PostsReachEveryObserverOnTheBus) {
    ASSERT_TRUE(ours_ && theirs_);
    std::vector<std::string> there;
    std::vector<std::string> here;
    theirs_->addObserver("SCRCanCloseProjectCheckDistributedNotificationName",
                         [&](const DistributedNotification& n) { there.push_back(Describe(n)); });
    ours_->addObserver("SCRCanCloseProjectCheckDistributedNotificationName",
                       [&](const DistributedNotification& n) { here.push_back(Describe(n)); });
    // This observer shares the list with the first one, so a signal delivered under the wrong name
    // would show up as an extra entry.
    theirs_->addObserver("Unrelated", [&](const DistributedNotification& n) { there.push_back(Describe(n)); });

    const std::string name = "SCRCanCloseProjectCheckDistributedNotificationName";
    EXPECT_TRUE(ours_->post(name, std::string("/home/u/Novel \xC3\xA9.scriv")));
    EXPECT_TRUE(ours_->post(name, std::string()));
    EXPECT_TRUE(ours_->post(name, std::nullopt));
    // Even the sender's own posts travel through the bus and the main context, so nothing is
    // delivered until the context runs.
    EXPECT_TRUE(there.empty());
    ASSERT_TRUE(RunMainContextUntil([&] { return there.size() == 3 && here.size() == 3; }, 10s));
    const std::vector<std::string> expected{name + ":[/home/u/Novel \xC3\xA9.scriv]", name + ":[]", name + ":none"};
    EXPECT_EQ(there, expected);
    EXPECT_EQ(here, expected);

    // D-Bus strings must be valid UTF-8 without a NUL inside, so both posts are turned down with
    // false before anything is sent. The explicit length of 10 keeps the part after the NUL in the
    // string.
    EXPECT_FALSE(ours_->post(name, std::string("bad \xFF bytes")));
    EXPECT_FALSE(ours_->post(name, std::string("nul\0inside", 10)));
}

TEST_F(GDBusDistributedNotificationCenterTest, TheWireFormIsTheDocumentedSignal) {
    ASSERT_TRUE(ours_);
    std::vector<std::string> seen;
    ours_->addObserver("SCRCanCloseProjectResultDistributedNotificationName",
                       [&](const DistributedNotification& n) { seen.push_back(Describe(n)); });
    // A peer that speaks the signal with GDBus alone.
    GError* error = nullptr;
    // The peer opens a connection of its own, not the shared one. Given a plain address, GDBus
    // needs both flags: one to authenticate as a client, the other to register with the message
    // bus.
    GDBusConnection* peer = g_dbus_connection_new_for_address_sync(
        bus_.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(peer, nullptr) << (error ? error->message : "");
    // The signal carries the name, a boolean and the object text. D-Bus has no null string, so the
    // text alone could not tell an absent object from an empty one. The floating variant is taken
    // over by the call and needs no unref.
    EXPECT_TRUE(g_dbus_connection_emit_signal(peer, nullptr, Center::kObjectPath, Center::kInterface, Center::kSignal,
                                              g_variant_new("(sbs)", "SCRCanCloseProjectResultDistributedNotificationName",
                                                            TRUE, "YES"),
                                              nullptr));
    // A signal with the right path, interface and member but another signature must not reach the
    // observer, so only "[YES]" is expected.
    EXPECT_TRUE(g_dbus_connection_emit_signal(peer, nullptr, Center::kObjectPath, Center::kInterface, Center::kSignal,
                                              g_variant_new("(s)", "wrong shape"), nullptr));
    // Emitting only queues a message; the flush pushes both out before the test starts to wait.
    g_dbus_connection_flush_sync(peer, nullptr, nullptr);
    ASSERT_TRUE(RunMainContextUntil([&] { return !seen.empty(); }, 10s));
    EXPECT_EQ(seen, (std::vector<std::string>{"SCRCanCloseProjectResultDistributedNotificationName:[YES]"}));
    g_object_unref(peer);
}

TEST_F(GDBusDistributedNotificationCenterTest, ARemovedObserverIsNotCalledAgain) {
    ASSERT_TRUE(ours_ && theirs_);
    int removed = 0;
    int kept = 0;
    const auto token = ours_->addObserver("Ping", [&](const DistributedNotification&) { ++removed; });
    ours_->addObserver("Ping", [&](const DistributedNotification&) { ++kept; });
    theirs_->post("Ping", std::nullopt);
    // The signal may already wait in this process's queue: removal still holds.
    ours_->removeObserver(token);
    // The kept observer listens for the same signal, so its call proves that the signal arrived,
    // and the removed one can be checked without waiting a fixed time.
    ASSERT_TRUE(RunMainContextUntil([&] { return kept == 1; }, 10s));
    EXPECT_EQ(removed, 0);
}

}  // namespace
