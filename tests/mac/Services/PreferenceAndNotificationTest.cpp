/*
 * Checks two thin services over the kit's stores: preferences kept in a UserDefaults file and
 * notifications sent through the default NotificationCenter. The preference tests write through
 * the service and read back through a second instance, the shared store or the file, to show that
 * both sides see the same values. The setters take the value first and the key second. The last
 * test posts through the process-wide service and collects what an observer receives.
 */
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "Services/OVBRGNotificationDelegate.h"
#include "Services/OVBRGUserPreferenceDelegate.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ReadWholeFile;
using ostrel::test::ScopedEnvironment;
using ostrel::test::TempDir;

TEST(PreferenceService, KeepsValuesAcrossARestartOfTheStore) {
    TempDir dir;
    const std::string file = dir.file("preferences.json");
    {
        // The inner block destroys the service and its store, so the values read further down must
        // come from the file.
        OVBRGUserPreferenceDelegate preferences(std::make_shared<kit::UserDefaults>(file));
        preferences.SetString("token-value", "UlyssesAuthorizationToken");
        preferences.SetBool(true, "showNotesAfterLaunch");
        // Too large for 32 bits, so a narrower integer on the way would change it.
        preferences.SetInt64(12345678901, "count");
        EXPECT_EQ(preferences.GetString("showNotesAfterLaunch"), "true");
    }
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The store can hold tokens, so its file must be open to its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    OVBRGUserPreferenceDelegate again(std::make_shared<kit::UserDefaults>(file));
    EXPECT_EQ(again.GetString("UlyssesAuthorizationToken"), "token-value");
    EXPECT_TRUE(again.GetBool("showNotesAfterLaunch"));
    EXPECT_EQ(again.GetInt64("count"), 12345678901);

    again.RemoveValue("count");
    again.RemoveValue("never-set");
    EXPECT_FALSE(again.HasValue("count"));
    EXPECT_EQ(again.GetString("count"), "");
    EXPECT_TRUE(again.HasValue("UlyssesAuthorizationToken"));
}

TEST(PreferenceService, SharesTheStoreWithTypedValuesAndDefaults) {
    auto store = std::make_shared<kit::UserDefaults>("");
    OVBRGUserPreferenceDelegate preferences(store);
    store->setBool(true, "autoBackupEnabled");
    store->setInteger(2, "backupCount");
    store->setStringArray({"a"}, "list");
    Json::Value defaults(Json::objectValue);
    defaults["readonlyFileVersion"] = 7;
    store->registerDefaults(defaults);

    // A boolean put in by the store itself reads as "1", while one set through the service reads
    // as "true".
    EXPECT_EQ(preferences.GetString("autoBackupEnabled"), "1");
    EXPECT_TRUE(preferences.GetBool("autoBackupEnabled"));
    EXPECT_EQ(preferences.GetInt64("backupCount"), 2);
    // A registered default counts as a value although the key was never set.
    EXPECT_TRUE(preferences.HasValue("readonlyFileVersion"));
    EXPECT_EQ(preferences.GetString("readonlyFileVersion"), "7");
    EXPECT_TRUE(preferences.HasValue("list"));
    EXPECT_EQ(preferences.GetString("list"), "");  // no text form
    EXPECT_FALSE(preferences.HasValue("never-set"));
}

TEST(PreferenceService, TextThatIsNotUtf8StoresNothing) {
    auto store = std::make_shared<kit::UserDefaults>("");
    OVBRGUserPreferenceDelegate preferences(store);
    preferences.SetString("value", "bad\xFF");
    EXPECT_FALSE(preferences.HasValue("bad\xFF"));
    EXPECT_FALSE(store->objectForKey("bad\xFF").has_value());

    preferences.SetString("old", "key");
    // Text that cannot be stored does not leave "old" in place: the key is removed.
    preferences.SetString("bad\xFF", "key");
    EXPECT_FALSE(preferences.HasValue("key"));
    // The length of 8 brings the zero byte and "rest" into the string; the stored text ends before
    // the zero byte.
    preferences.SetString(std::string("cut\0rest", 8), "key");
    EXPECT_EQ(preferences.GetString("key"), "cut");
}

TEST(PreferenceService, TheProcessServiceUsesTheStandardStoreOfTheMoment) {
    TempDir dir;
    ScopedEnvironment env;
    // Set before the first call below, so that the standard store lies in the temporary folder and
    // the user's own preferences stay untouched.
    env.Set("XDG_CONFIG_HOME", dir.path());
    ASSERT_NE(gUserPreferenceDelegate, nullptr);
    gUserPreferenceDelegate->SetString("v", "k");
    EXPECT_EQ(kit::UserDefaults::standard()->stringForKey("k"), "v");
    EXPECT_NE(ReadWholeFile(dir.file("ostrel-sendral/preferences.json")).find("\"k\""), std::string::npos);
}

TEST(NotificationService, PostsReachObserversWithTheObjectsMembers) {
    std::vector<kit::Notification> seen;
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    kit::NotificationCenter::Token token =
        center.addObserver("SHOW_WEBSITE_UPDATES_NOTIFICATION", [&](const kit::Notification& n) { seen.push_back(n); });
    ASSERT_NE(gNotificationDelegate, nullptr);

    Json::Value payload(Json::objectValue);
    payload["response"] = "<html>news</html>";
    gNotificationDelegate->PostNotification("SHOW_WEBSITE_UPDATES_NOTIFICATION", payload);
    // A payload that is not an object is still posted, but without userInfo, just like a post with
    // no payload.
    gNotificationDelegate->PostNotification("SHOW_WEBSITE_UPDATES_NOTIFICATION", Json::Value("not an object"));
    gNotificationDelegate->PostNotification("SHOW_WEBSITE_UPDATES_NOTIFICATION");
    gNotificationDelegate->PostNotification("SHOW_UPDATE_STATUS");
    // The observer refers to the local vector and the center outlives the test, so it must be
    // removed before the end.
    center.removeObserver(token);

    // Four posts were made, but the last has a name this observer did not ask for.
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_TRUE(seen[0].userInfo);
    EXPECT_EQ((*seen[0].userInfo)["response"].asString(), "<html>news</html>");
    EXPECT_FALSE(seen[1].userInfo);
    EXPECT_FALSE(seen[2].userInfo);
    EXPECT_EQ(seen[2].name, "SHOW_WEBSITE_UPDATES_NOTIFICATION");
}

}  // namespace
