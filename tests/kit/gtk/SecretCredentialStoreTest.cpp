// The credential store on libsecret, with libsecret's own encrypted file
// backend standing in for a Secret Service.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/gtk/SecretCredentialStore.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ReadWholeFile;
using ostrel::test::ScopedEnvironment;
using ostrel::test::TempDir;

TEST(SecretCredentialStore, KeepsReplacesAndRemovesSecretsOutsideTheClear) {
    TempDir dir;
    ScopedEnvironment environment;
    // Set before a store is made, so that libsecret uses its file backend and the keyring lands in
    // the temporary folder.
    environment.Set("SECRET_BACKEND", "file");
    environment.Set("SECRET_FILE_TEST_PATH", dir.file("keyring"));
    environment.Set("SECRET_FILE_TEST_PASSWORD", "test-password");

    const std::string name = "UlyssesAuthorizationToken";
    // The bytes C3 A9 are one UTF-8 letter; with the punctuation they show that a secret comes
    // back byte for byte.
    const std::string secret = "secret-token-\xC3\xA9-&=%";
    {
        kit::SecretCredentialStore store;
        EXPECT_EQ(store.lookup(name), std::nullopt);
        EXPECT_TRUE(store.remove(name)) << "removing nothing succeeds";
        ASSERT_TRUE(store.store(name, "first"));
        // A second store under the same name replaces the first value, as the lookup below returns
        // only this one.
        ASSERT_TRUE(store.store(name, secret));
        EXPECT_EQ(store.lookup(name), secret);
        EXPECT_EQ(store.lookup("another name"), std::nullopt);
        // The byte FF cannot occur in UTF-8. The refusal also leaves the earlier secret in place,
        // which the second store object reads below.
        EXPECT_FALSE(store.store(name, std::string("bad\xFF", 4))) << "not text";
    }
    const std::string file = ReadWholeFile(dir.file("keyring"));
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(file.find("secret-token"), std::string::npos) << "never kept in the clear";

    // This object has stored nothing itself, so the secret must come from the keyring.
    kit::SecretCredentialStore again;
    EXPECT_EQ(again.lookup(name), secret) << "kept across stores";
    EXPECT_TRUE(again.remove(name));
    EXPECT_EQ(again.lookup(name), std::nullopt);
}

}  // namespace
