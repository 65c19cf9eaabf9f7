// The program as `cmake --install --prefix` leaves it, started the way the
// desktop starts it: the desktop finds its entry, file types and D-Bus
// service through XDG_DATA_DIRS, the session bus starts the installed program
// for a document handed over with `gio open`, and the document opens in it.
#include <gio/gio.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/support/InstalledProgram.h"
#include "e2e/support/PageDriver.h"
#include "e2e/support/ProgramProcess.h"
#include "kit/ProgramInstallTree.h"
#include "support/PrivateSessionBus.h"

#if !defined(OSTREL_CMAKE_COMMAND) || !defined(OSTREL_BUILD_DIR)
#error "the gui tests are built with the cmake that configured them and the build folder"
#endif

namespace {

using e2e::ProgramProcess;

constexpr char kBusName[] = "com.tindlewick.OstrelSendral";

std::string Output(const ProgramProcess& process) {
    std::string text;
    for (const std::string& line : process.lines()) text += line + "\n";
    return text;
}

bool Succeeds(ProgramProcess& process) {
    const auto exit = process.waitForExit();
    return exit && exit->exited && exit->code == 0;
}

// A connection to the bus at address, asking who owns a name.
class BusPeer {
public:
    explicit BusPeer(const std::string& address)
        : connection_(g_dbus_connection_new_for_address_sync(
              address.c_str(),
              static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, nullptr, nullptr)) {}
    ~BusPeer() {
        if (connection_ != nullptr) g_object_unref(connection_);
    }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    // The process that owns the name; 0 while none does.
    pid_t ownerOf(const char* name) const {
        if (connection_ == nullptr) return 0;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        guint32 pid = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &pid);
            g_variant_unref(reply);
        }
        return static_cast<pid_t>(pid);
    }

private:
    GDBusConnection* connection_;
};

// Installs the build at prefix (below the test's home) and opens a document
// there with `gio open`: the bus must start the installed program for it.
void ExpectADocumentOpensInTheProgramInstalledAt(const std::string& prefixInHome) {
    e2e::TestDesktop desktop;
    e2e::PageDriver driver;
    // The build was configured with the default prefix, so nothing fixed at
    // configure time fits here.
    const std::string prefix = desktop.home() + "/" + prefixInHome;
    ProgramProcess install(ProgramProcess::Command{}, desktop,
                           {OSTREL_CMAKE_COMMAND, "--install", OSTREL_BUILD_DIR, "--prefix", prefix});
    ASSERT_TRUE(Succeeds(install)) << Output(install);
    const std::string executable = prefix + "/bin/ostrel-sendral";
    ProgramProcess validate(ProgramProcess::Command{}, desktop,
                            {"/usr/bin/desktop-file-validate",
                             prefix + "/share/applications/com.tindlewick.OstrelSendral.desktop"});
    EXPECT_TRUE(Succeeds(validate)) << Output(validate);
    // The page the test drives, in place of the built one.
    ASSERT_TRUE(driver.writeArchive(prefix + "/share/ostrel-sendral/desktop.idxar"));

    // Installed there, the program may update itself.
    const kit::InstallTreeCheck tree = kit::CheckInstallTree(kit::InstallTreeOf(executable), executable);
    EXPECT_EQ(tree.errorCode, 0) << tree.description;
    EXPECT_EQ(tree.relativeExecutable, "bin/ostrel-sendral");

    const std::string plan = desktop.home() + "/plan.ostrel";
    ostrel::test::WriteWholeFile(plan, e2e::VeradureDocumentBytes("{\"fileVersion\":11,\"installed\":1}"));
    // The session bus starts services with its own environment: the test's
    // desktop, with the install's data folder before the system's.
    desktop.apply();
    const std::string dataDirs = prefix + "/share:/usr/share";
    ::setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    ostrel::test::PrivateSessionBus bus;

    ProgramProcess open(ProgramProcess::Command{}, desktop, {"/usr/bin/gio", "open", plan},
                        {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"XDG_DATA_DIRS", dataDirs}});
    EXPECT_TRUE(Succeeds(open)) << Output(open);

    const auto page = driver.waitForLoad();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->host, "editor");
    EXPECT_TRUE(driver.waitForMessage(*page, "nativeComms:DATA_FROM_NATIVE", "\"installed\":1").has_value());

    // The program the bus started is the installed one; it ends as at log-out.
    const BusPeer peer(bus.address());
    const pid_t program = peer.ownerOf(kBusName);
    ASSERT_GT(program, 0);
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(program) + "/exe", ec).string(), executable);
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    EXPECT_TRUE(e2e::PollUntil([&] { return peer.ownerOf(kBusName) == 0; }));
}

TEST(InstallTest, ADocumentOpenedOnTheDesktopOpensInTheProgramInstalledWithAPrefixOfItsOwn) {
    // The README's install.
    ExpectADocumentOpensInTheProgramInstalledAt(".local/opt/ostrel-sendral");
}

TEST(InstallTest, APrefixWithSpacesAndQuotesNamesOneProgram) {
    // The desktop entry and the D-Bus service split their Exec lines as a
    // shell would.
    ExpectADocumentOpensInTheProgramInstalledAt("My \"Programs\" & $HOME's/ostrel-sendral");
}

}  // namespace
