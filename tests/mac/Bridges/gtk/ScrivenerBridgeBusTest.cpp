// The Scrivener bridge on the desktop backend, against a simulated Scrivener
// in a process of its own on a session bus of the test's own: the handshake
// crosses the bus both ways, and the project watch sees the bridge's own save.
//
// The simulated Scrivener is this test program run again with only the test
// ScrivenerPeerProcess.Run, which does nothing unless started as the peer.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "Bridges/ScrivenerBridge.h"
#include "Util/JsonUtils.h"
#include "kit/gtk/GDBusDistributedNotificationCenter.h"
#include "kit/gtk/GioFileWatcher.h"
#include "support/GLibTestMainQueue.h"
#include "support/PrivateSessionBus.h"
#include "support/ScrivenerFixture.h"
#include "support/TestSupport.h"

// POSIX leaves it to the program to declare this variable. It is needed to hand the peer a copy of
// the environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Center = kit::GDBusDistributedNotificationCenter;
using ostrel::test::FixtureUuid;
using ostrel::test::RunMainContextUntil;
using ostrel::test::ScrivItem;
using ostrel::test::ScrivProject;

// These two names belong to the test alone. They travel as the same D-Bus signal as the real
// handshake, told apart by the name in its first argument.
const char* const kPeerReady = "OstrelTestScrivenerPeerReady";
const char* const kPeerQuit = "OstrelTestScrivenerPeerQuit";

// --- the peer process ----------------------------------------------------------

struct Peer {
    GDBusConnection* connection = nullptr;
    GMainLoop* loop = nullptr;
    std::string answer;  // "YES", "NO", or "" for none
    // Path of the project's lock file, which the peer deletes when it is told to close the
    // project.
    std::string lock;
    std::ofstream log;

    // The signal carries a name, a flag and an object. A D-Bus string cannot be null, so a missing
    // object is sent as false with "", and the receiver has to look at the flag to tell it from an
    // empty one.
    void Emit(const std::string& name, const char* object) {
        g_dbus_connection_emit_signal(connection, nullptr, Center::kObjectPath, Center::kInterface, Center::kSignal,
                                      g_variant_new("(sbs)", name.c_str(), object != nullptr, object ? object : ""),
                                      nullptr);
        // Pushes the signal out before going on instead of leaving it in the connection's outgoing
        // queue.
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    }

    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
        auto* peer = static_cast<Peer*>(data);
        const gchar* name = nullptr;
        gboolean hasObject = FALSE;
        const gchar* object = nullptr;
        // The "&s" format lends pointers into the signal's own data, valid only while parameters
        // lives. The name is copied for the comparisons, and the object is used up within this
        // call.
        g_variant_get(parameters, "(&sb&s)", &name, &hasObject, &object);
        const std::string n = name;
        if (n == kPeerQuit) {
            g_main_loop_quit(peer->loop);
            return;
        }
        // The subscription names no sender, so the bus hands the peer its own signals as well.
        // Without this return they would end up in the log that the test compares line by line.
        if (n == kScrivenerCanCloseResult || n == kPeerReady) {
            return;
        }
        peer->log << n << ":" << (hasObject ? object : "(none)") << "\n" << std::flush;
        // The lock is removed whatever the peer is going to answer. In the refusing cases it is
        // therefore the answer, not a lock left behind, that keeps the bridge from writing.
        if (n == kScrivenerCloseProject) {
            std::remove(peer->lock.c_str());
        } else if (n == kScrivenerCanCloseCheck) {
            // An empty setting still sends a result, only without an object. The case covers an
            // answer that says nothing, not a peer that stays silent.
            peer->Emit(kScrivenerCanCloseResult, peer->answer.empty() ? nullptr : peer->answer.c_str());
        }
    }
};

TEST(ScrivenerPeerProcess, Run) {
    const char* answer = std::getenv("OSTREL_SCRIVENER_PEER_ANSWER");
    // Only an unset variable skips the test. An empty value is a setting of its own and starts a
    // peer that answers without an object.
    if (answer == nullptr) {
        GTEST_SKIP() << "only run as the simulated Scrivener of ScrivenerBridgeBusTest";
    }
    Peer peer;
    peer.answer = answer;
    // The lock and log variables are read without a check, because StartPeer sets all three
    // together.
    peer.lock = std::getenv("OSTREL_SCRIVENER_PEER_LOCK");
    peer.log.open(std::getenv("OSTREL_SCRIVENER_PEER_LOG"));
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(address, nullptr);
    // Opens a connection of the peer's own. The message bus flag makes GIO greet the bus and
    // obtain a unique name, which a bus demands before it passes messages on.
    peer.connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    ASSERT_NE(peer.connection, nullptr);
    peer.loop = g_main_loop_new(nullptr, FALSE);
    g_dbus_connection_signal_subscribe(peer.connection, nullptr, Center::kInterface, Center::kSignal,
                                       Center::kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Peer::OnSignal, &peer,
                                       nullptr);
    // A round trip to the bus: the subscription above is in force once it returns.
    GVariant* id = g_dbus_connection_call_sync(peer.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (id != nullptr) {
        g_variant_unref(id);
    }
    // Sent only once the subscription holds, so a signal the test posts after seeing this one
    // cannot be missed.
    peer.Emit(kPeerReady, nullptr);
    // Ends the peer after 30 seconds even if the quit signal never comes, so that the test waiting
    // for its exit is not stuck for good.
    g_timeout_add_seconds(30, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, peer.loop);
    g_main_loop_run(peer.loop);
    g_main_loop_unref(peer.loop);
    g_object_unref(peer.connection);
}

// --- the tests -----------------------------------------------------------------------

class ScrivenerBridgeBusTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(center_);
        // install returns the centre that was in place. It is kept, as is the watcher, so that
        // TearDown can put both back for the tests that follow.
        previousCenter_ = kit::DistributedNotificationCenter::install(center_);
        previousWatcher_ = kit::FileWatcher::install(std::make_shared<kit::GioFileWatcher>());
        // A draft folder with one scene, whose synopsis "old" is the text the update tries to
        // replace, and an empty trash folder.
        project_.binder = {ScrivItem{kDraft, "DraftFolder", "Draft", "", "", {}, {},
                                     {ScrivItem{kScene, "Text", "Scene", "", "", std::string("old"), {}, {}}}},
                           ScrivItem{FixtureUuid("E1"), "TrashFolder", "Trash", "", "", {}, {}, {}}};
        project_.Write();
    }
    void TearDown() override {
        // Still positive only when a test ended before PeerLog had collected the peer, for
        // instance after a failed assertion.
        if (peer_ > 0) {
            center_->post(kPeerQuit, std::nullopt);
            int status = 0;
            waitpid(peer_, &status, 0);
        }
        kit::FileWatcher::install(previousWatcher_);
        kit::DistributedNotificationCenter::install(previousCenter_);
    }

    // Starts the simulated Scrivener and waits until it listens.
    void StartPeer(const std::string& answer) {
        bool ready = false;
        // The observer is in place before the process starts, or a quick peer could announce
        // itself unheard.
        const auto token = center_->addObserver(kPeerReady, [&ready](const kit::DistributedNotification&) { ready = true; });
        std::vector<std::string> settings = {"OSTREL_SCRIVENER_PEER_ANSWER=" + answer,
                                             "OSTREL_SCRIVENER_PEER_LOCK=" + project_.files("user.lock"),
                                             "OSTREL_SCRIVENER_PEER_LOG=" + dir_.file("peer.log")};
        std::vector<char*> environment;
        // The inherited variables are passed on so that the peer can find the same session bus.
        // The array holds bare pointers into environ and settings, so neither may change until the
        // spawn call is done.
        for (char** variable = environ; *variable != nullptr; ++variable) environment.push_back(*variable);
        for (std::string& setting : settings) environment.push_back(setting.data());
        environment.push_back(nullptr);
        // On Linux this path leads to the program now running, so the peer is the same binary
        // wherever the build put it.
        std::string program = "/proc/self/exe";
        std::string filter = "--gtest_filter=ScrivenerPeerProcess.Run";
        char* arguments[] = {program.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;  // its own test report stays out of ours
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, dir_.file("peer.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = posix_spawn(&peer_, program.c_str(), &actions, nullptr, arguments, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
        // Waiting has to run the main context, because the ready signal is delivered through it.
        ASSERT_TRUE(RunMainContextUntil([&] { return ready; }, 20s));
        center_->removeObserver(token);
    }

    // Stops the peer and waits for its exit before reading, so no line can still be added. Setting
    // peer_ to -1 keeps TearDown from waiting for the same process again and leaves room for the
    // next case's peer.
    std::vector<std::string> PeerLog() {
        center_->post(kPeerQuit, std::nullopt);
        int status = 0;
        waitpid(peer_, &status, 0);
        peer_ = -1;
        std::vector<std::string> lines;
        std::ifstream in(dir_.file("peer.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    const std::string kDraft = FixtureUuid("D1");
    const std::string kScene = FixtureUuid("A1");
    // The order of these members matters: the bus has to run before center_ connects to it, and
    // dir_ has to exist before project_ takes its path. Destruction goes the other way round.
    ostrel::test::PrivateSessionBus bus_;
    ostrel::test::ScopedGLibMainQueue queue_;
    std::shared_ptr<Center> center_ = Center::connectToSessionBus();
    std::shared_ptr<kit::DistributedNotificationCenter> previousCenter_;
    std::shared_ptr<kit::FileWatcher> previousWatcher_;
    ostrel::test::TempDir dir_;
    ScrivProject project_{dir_.path()};
    pid_t peer_ = -1;
};

TEST_F(ScrivenerBridgeBusTest, TheHandshakeCrossesTheBus) {
    // Only "YES" lets the bridge write. A plain "NO" and an answer without an object both count as
    // refusal.
    const struct {
        std::string answer;
        bool written;
    } cases[] = {{"YES", true}, {"NO", false}, {"", false}};
    for (const auto& c : cases) {
        // Written afresh for each case, because the first one leaves "over the bus" in the
        // synopsis and the later ones expect "old".
        project_.Write();
        int reloads = 0;
        ScrivenerBridge bridge(project_.package(), [&reloads] { ++reloads; });
        // The three times add up to 12.02 seconds, less than the 20 seconds the test waits for a
        // result.
        bridge.setHandshakeTiming({10000ms, 2000ms, 20ms});
        Json::Value rep = *JsonParse(ToStdString(bridge.readProject()));
        rep["documents"][kScene]["properties"]["synopsis"] = "over the bus";
        // The lock marks the project as open in Scrivener, which is what makes the handshake
        // necessary.
        project_.Lock();
        StartPeer(c.answer);

        std::optional<Json::Value> result;
        bridge.updateProjectWithRepresentation(JsonWriteCompact(rep), std::string(), kDraft, std::string(),
                                               [&result](const PlatformString& json) { result = JsonParse(ToStdString(json)); });
        ASSERT_TRUE(RunMainContextUntil([&] { return result.has_value(); }, 20s)) << c.answer;
        const std::string synopsis = ostrel::test::ReadWholeFile(project_.files("Data/" + kScene + "/synopsis.txt"));
        const std::string path = project_.package();
        // Closing is asked for before the check in every case. The load signal is added only after
        // a write, so a refused update must leave the log at two lines.
        std::vector<std::string> expected = {std::string(kScrivenerCloseProject) + ":" + path,
                                             std::string(kScrivenerCanCloseCheck) + ":" + path};
        if (c.written) {
            EXPECT_TRUE(JsonGetBool(*result, "success")) << JsonGetString(*result, "error");
            EXPECT_EQ(synopsis, "over the bus");
            expected.push_back(std::string(kScrivenerLoadProject) + ":" + path);
            // The watch sees the bridge's own save, so the window reads the project again.
            EXPECT_TRUE(RunMainContextUntil([&] { return reloads > 0; }, 20s));
        } else {
            EXPECT_EQ(JsonGetString(*result, "error"), kScrivenerBusy) << c.answer;
            EXPECT_EQ(synopsis, "old");
        }
        // The peer has its log written before it answers; Load is posted before the completion.
        EXPECT_EQ(PeerLog(), expected) << c.answer;
        project_.Unlock();
    }
}

}  // namespace
