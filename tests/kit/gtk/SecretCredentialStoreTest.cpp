// The credential store on libsecret, with libsecret's own encrypted file
// backend standing in for a Secret Service, and on a session bus where none runs.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "kit/gtk/SecretCredentialStore.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ReadWholeFile;
using ostrel::test::ScopedEnvironment;
using ostrel::test::TempDir;

TEST(SecretCredentialStore, KeepsReplacesAndRemovesSecretsOutsideTheClear) {
    TempDir dir;
    ScopedEnvironment environment;
    // The variables are set before the first store is made, because libsecret chooses its backend
    // once per process and would not notice a later change.
    environment.Set("SECRET_BACKEND", "file");
    environment.Set("SECRET_FILE_TEST_PATH", dir.file("keyring"));
    environment.Set("SECRET_FILE_TEST_PASSWORD", "test-password");

    const std::string name = "UlyssesAuthorizationToken";
    // The value mixes a two-byte UTF-8 character with punctuation that has meaning in encoded
    // text, so a store that escapes or cuts it fails the comparison below.
    const std::string secret = "secret-token-\xC3\xA9-&=%";
    {
        kit::SecretCredentialStore store;
        EXPECT_EQ(store.lookup(name), std::nullopt);
        EXPECT_TRUE(store.remove(name)) << "removing nothing succeeds";
        ASSERT_TRUE(store.store(name, "first"));
        // A second store under the same name replaces the first value, as the lookup that follows
        // shows.
        ASSERT_TRUE(store.store(name, secret));
        EXPECT_EQ(store.lookup(name), secret);
        EXPECT_EQ(store.lookup("another name"), std::nullopt);
        // The explicit length counts three letters and the byte 0xFF, which cannot occur in UTF-8.
        // The refused call must also leave the earlier secret alone, which the lookup through the
        // second store confirms.
        EXPECT_FALSE(store.store(name, std::string("bad\xFF", 4))) << "not text";
    }
    const std::string file = ReadWholeFile(dir.file("keyring"));
    // Without this check, a missing or empty file would satisfy the search below and prove
    // nothing.
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(file.find("secret-token"), std::string::npos) << "never kept in the clear";

    kit::SecretCredentialStore again;
    EXPECT_EQ(again.lookup(name), secret) << "kept across stores";
    EXPECT_TRUE(again.remove(name));
    EXPECT_EQ(again.lookup(name), std::nullopt);
}

// Whether the bus could start a Secret Service (one installed on this machine).
bool SecretServiceActivatable(const std::string& address) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // A failed connection, like a failed call below, counts as no service found, so the test goes
    // ahead instead of being skipped.
    if (bus == nullptr) {
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    bool found = false;
    if (reply != nullptr) {
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        // The "&s" format lends a pointer into the reply instead of copying, so the names are
        // compared before the reply is released and are not freed.
        while (g_variant_iter_next(names, "&s", &name)) {
            found = found || g_strcmp0(name, "org.freedesktop.secrets") == 0;
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return found;
}

TEST(SecretCredentialStore, WithoutASecretServiceEveryCallFailsAndNothingIsKept) {
    // libsecret keeps its backend for the life of the process, so the store
    // is tried in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The optional lets the child process destroy the bus by hand, since _Exit runs no
    // destructors.
    std::optional<ostrel::test::PrivateSessionBus> bus(std::in_place);
    ScopedEnvironment environment;
    environment.Set("SECRET_BACKEND", "service");
    if (SecretServiceActivatable(bus->address())) {
        GTEST_SKIP() << "a Secret Service is installed and would start on the bus";
    }
    // In the threadsafe style the child runs the test again from its start, so it makes its own
    // bus and environment before reaching this block. Its exit status is the number of calls that
    // wrongly succeeded: 0 passes, while a store and a lookup that both worked would give 2. The
    // messages on stderr tell which ones.
    EXPECT_EXIT(
        {
            kit::SecretCredentialStore store;
            const std::string name = "UlyssesAuthorizationToken";
            int faults = 0;
            if (store.store(name, "secret-token")) {
                std::fprintf(stderr, "store succeeded: callers would forget to keep it in memory\n");
                ++faults;
            }
            if (store.lookup(name)) {
                std::fprintf(stderr, "lookup found a secret\n");
                ++faults;
            }
            if (store.remove(name)) {
                std::fprintf(stderr, "remove succeeded without reaching a store\n");
                ++faults;
            }
            bus.reset();  // the process's own bus, which would hold the answer pipe open
            std::_Exit(faults);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
