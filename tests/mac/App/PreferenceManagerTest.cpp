// The preference manager over a file-backed user-defaults store: first runs,
// typed reads and the page's JSON, the merge and its notification, and the
// one-time import of the older store.
#include <locale.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "App/PreferenceManager.h"
#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "kit/NotificationCenter.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ReadWholeFile;
using ostrel::test::ScopedEnvironment;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// jsoncpp's own reader follows the process's locale; this one does not.
Json::Value Parse(const std::string& text) {
    // Text that is no JSON is reported as a failure along with the text itself, and the test goes
    // on with a null value instead of reading an empty optional.
    const std::optional<Json::Value> value = JsonParse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Json::Value());
}

// Each test gets its own two directories: config_ holds the preference files and data_ the default
// backup folder. Managers built in one test share nothing but the file at StorePath(), so a second
// manager over a new Store() stands for a restart.
class PreferenceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default backup location lies under this directory, so the variable has to be set
        // before a test builds its first manager.
        env_.Set("XDG_DATA_HOME", data_.path());
        // Tests write store files into this folder before a manager exists, so it has to be there
        // from the start.
        ASSERT_EQ(::mkdir(config_.file("ostrel-sendral").c_str(), 0700), 0);
        // The observer captures this and the centre is shared by the whole process, so the token
        // is kept for TearDown. A registration left behind would call into a destroyed fixture on
        // the next post.
        token_ = kit::NotificationCenter::defaultCenter().addObserver(
            std::string(kPreferenceUpdateRequiredNotification), [this](const kit::Notification& n) {
                ++posted;
                EXPECT_FALSE(n.userInfo.has_value());
            });
    }
    void TearDown() override { kit::NotificationCenter::defaultCenter().removeObserver(token_); }

    std::string StorePath() const { return config_.file("ostrel-sendral/preferences.json"); }
    std::string OldStorePath() const { return config_.file("ostrel-sendral/com.tindlewick.Ostrel-Sendral-3.json"); }
    std::string BackupFolder() const { return data_.file("ostrel-sendral/Backup"); }
    // A store as a fresh start of the program sees the file.
    std::shared_ptr<kit::UserDefaults> Store() const { return std::make_shared<kit::UserDefaults>(StorePath()); }
    // What the file holds, read without the store.
    Json::Value StoredFile() const { return Parse(ReadWholeFile(StorePath())); }

    // The page's message: the current preferences with some members changed.
    static Json::Value PageMessage(const PreferenceManager& manager) {
        // The message starts from the full dictionary because a merge removes keys that the
        // message lacks. A message with just the changed members would clear the other
        // preferences.
        Json::Value message = manager.getPreferencesDictionary();
        message["msg"] = "nativeBroadcast:PREFERENCES_CHANGED";
        return message;
    }

    // Notifications seen since SetUp. Building a manager adds none, so the tests compare with
    // exact counts after their merges.
    int posted = 0;

private:
    // Members are destroyed in reverse order, so env_ goes before the directories that its
    // variable points into.
    TempDir config_;
    TempDir data_;
    ScopedEnvironment env_;
    kit::NotificationCenter::Token token_ = 0;
};

TEST_F(PreferenceManagerTest, AFirstRunMakesAClientIdAndTheLightSkinAndSendsTheDefaults) {
    PreferenceManager manager(Store());
    const std::string clientId = manager.store()->stringForKey("ANALYTICS_CID").value_or("");
    // The id has the length of a UUID in text form: 32 hex digits and 4 hyphens, the first hyphen
    // after 8 digits, at index 8.
    EXPECT_EQ(clientId.size(), 36u);
    EXPECT_EQ(clientId[8], '-');
    EXPECT_EQ(StoredFile()["skin"], "Light");
    // The import counts as done even when there is no older store, so one that turns up later is
    // not read.
    EXPECT_EQ(StoredFile()["TWPreferencesImported"], true);

    const Json::Value sent = Parse(Base64DecodeString(manager.getPreferencesAsEncodedJson()));
    EXPECT_EQ(sent, manager.getPreferencesDictionary());
    // jsoncpp returns member names sorted, so the list is alphabetical. It has nine of the ten
    // keys: analyticsUserId has no default and stays out until a value is stored.
    EXPECT_EQ(sent.getMemberNames(),
              (std::vector<std::string>{"autoBackupEnabled", "autoBackupLocation", "autoCheckUpdates",
                                        "autoDownloadUpdates", "dateOrder", "globalFontSize", "inspectorBehavior",
                                        "skin", "thousandsSeparator"}));
    EXPECT_EQ(sent["autoBackupEnabled"], true);
    EXPECT_EQ(sent["autoCheckUpdates"], true);
    EXPECT_EQ(sent["autoDownloadUpdates"], true);
    EXPECT_EQ(sent["autoBackupLocation"], BackupFolder());
    struct stat info {};
    // The folder exists on disk too. The fixture made no such folder under data_, so it comes from
    // the manager.
    EXPECT_EQ(::stat(BackupFolder().c_str(), &info), 0);
    EXPECT_EQ(sent["thousandsSeparator"], "Comma");
    EXPECT_EQ(sent["inspectorBehavior"], "Automatic");
    EXPECT_EQ(sent["skin"], "Light");
    // The default follows the locale of the machine running the test, so both orders are accepted
    // here.
    EXPECT_TRUE(sent["dateOrder"] == "DayMonthYear" || sent["dateOrder"] == "MonthDayYear");
    // A whole number reaches the page as one.
    EXPECT_NE(Base64DecodeString(manager.getPreferencesAsEncodedJson()).find("\"globalFontSize\":13,"),
              std::string::npos);

    // A later start keeps both.
    PreferenceManager again(Store());
    EXPECT_EQ(again.store()->stringForKey("ANALYTICS_CID"), clientId);
    EXPECT_EQ(again.getPreferencesDictionary()["skin"], "Light");
}

TEST_F(PreferenceManagerTest, AStoreFromAnEarlierVersionGetsTheBlueSkinAndKeepsItsOwn) {
    // A store that already holds something but no skin counts as an earlier installation: it gets
    // OstrelBlue, where an empty store gets Light.
    WriteWholeFile(StorePath(), R"({"ANALYTICS_CID": "existing-id"})");
    PreferenceManager manager(Store());
    EXPECT_EQ(manager.getPreferencesDictionary()["skin"], "OstrelBlue");
    EXPECT_EQ(manager.store()->stringForKey("ANALYTICS_CID"), "existing-id");

    WriteWholeFile(StorePath(), R"({"skin": "Dark"})");
    PreferenceManager chosen(Store());
    EXPECT_EQ(chosen.getPreferencesDictionary()["skin"], "Dark");
}

TEST_F(PreferenceManagerTest, StoredValuesAreReadByTheKindOfTheirKey) {
    PreferenceManager manager(Store());
    struct Case {
        const char* key;
        const char* stored;  // JSON
        const char* read;    // JSON; "default" for the key's default
    };
    // Booleans accept numbers, nonzero being true, and two exact strings. The font size accepts a
    // number or a numeric string, and string keys turn scalars into text, so true becomes "1". An
    // array or object gives the key's default, as {} gives 13 for the font size.
    const Case cases[] = {
        {"autoBackupEnabled", "false", "false"},
        {"autoBackupEnabled", "\"YES\"", "true"},
        {"autoBackupEnabled", "\"1\"", "true"},
        {"autoBackupEnabled", "\"true\"", "false"},  // only "YES" and "1" are yes
        {"autoBackupEnabled", "2", "true"},
        {"autoBackupEnabled", "0", "false"},
        {"autoCheckUpdates", "[true]", "true"},  // another kind reads as the default
        {"globalFontSize", "14.5", "14.5"},
        {"globalFontSize", "\"16\"", "16"},
        {"globalFontSize", "{}", "13"},
        {"inspectorBehavior", "7", "\"7\""},
        {"skin", "true", "\"1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        // The value goes straight into the store, past the checks of preferencesUpdated, so kinds
        // that a merge might refuse can be tried as well.
        manager.store()->setObject(Parse(c.stored), c.key);
        // jsoncpp's equality compares kinds too, so the string "16" has to come back as the
        // integer 16, not as text or as 16.0.
        EXPECT_EQ(manager.getPreferencesDictionary()[c.key], Parse(c.read));
    }
    // The three key lists together are the ten keys.
    EXPECT_EQ(PreferenceManager::boolPreferenceKeys().size() + PreferenceManager::numberPreferenceKeys().size() +
                  PreferenceManager::stringPreferenceKeys().size(),
              PreferenceManager::preferenceKeys().size());
}

TEST_F(PreferenceManagerTest, TheDateOrderFollowsTheLocalesShortDate) {
    struct Case {
        const char* pattern;
        const char* order;
    };
    // DayMonthYear needs the day before the month and a year after them. Everything else falls
    // back to MonthDayYear, even y/MM/dd, which starts with the year.
    const Case patterns[] = {
        {"dd/MM/y", "DayMonthYear"}, {"M/d/yy", "MonthDayYear"}, {"y/MM/dd", "MonthDayYear"},
        {"d.M", "MonthDayYear"},  // no year
        {"", "MonthDayYear"},
    };
    for (const Case& c : patterns) {
        EXPECT_EQ(PreferenceManager::dateOrderForPattern(c.pattern), c.order) << c.pattern;
    }
    // In this table pattern is a strftime format and order the date pattern expected from it.
    // Literal letters are dropped, or the d of "de" would read as a day: "%e de %B de %Y" keeps
    // just the spaces around each "de", giving two between fields. The modifiers O and E are
    // skipped, and %D and %F expand to their parts.
    const Case formats[] = {
        {"%d.%m.%Y", "d.M.y"}, {"%m/%d/%y", "M/d/y"}, {"%Y-%m-%d", "y-M-d"}, {"%D", "M/d/y"},
        {"%F", "y-M-d"},       {"%e de %B de %Y", "d  M  y"}, {"%Od/%Om/%Ey", "d/M/y"},
    };
    for (const Case& c : formats) {
        EXPECT_EQ(PreferenceManager::datePatternFromStrftime(c.pattern), c.order) << c.pattern;
    }

    ScopedEnvironment env;
    // LC_ALL overrides the other locale variables, so the machine's own settings don't matter. The
    // C locale's short date is %m/%d/%y, which becomes M/d/y and so MonthDayYear.
    env.Set("LC_ALL", "C");
    EXPECT_EQ(PreferenceManager::defaultDateOrder(), "MonthDayYear");
    // The German locale may not be installed. newlocale then returns zero and this part is left
    // out.
    locale_t german = ::newlocale(LC_TIME_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (german != static_cast<locale_t>(0)) {
        ::freelocale(german);
        env.Set("LC_ALL", "de_DE.UTF-8");
        EXPECT_EQ(PreferenceManager::defaultDateOrder(), "DayMonthYear");
    }
}

TEST_F(PreferenceManagerTest, AChangedValueIsStoredWithItsKindAndAnnouncedOnce) {
    PreferenceManager manager(Store());
    Json::Value message = PageMessage(manager);
    // Without a user id every merge counts as a change, which would spoil the count for the
    // repeated message below.
    message["analyticsUserId"] = "user-1";
    message["autoBackupEnabled"] = false;
    message["globalFontSize"] = 15;
    message["thousandsSeparator"] = "Period";
    manager.preferencesUpdated(message);
    EXPECT_EQ(posted, 1);
    const Json::Value file = StoredFile();
    EXPECT_EQ(file["autoBackupEnabled"], false);
    EXPECT_TRUE(file["autoBackupEnabled"].isBool());
    EXPECT_TRUE(file["globalFontSize"].isInt());
    EXPECT_EQ(file["thousandsSeparator"], "Period");

    // The same values again, a number written as a real among them, change nothing.
    message["globalFontSize"] = 15.0;
    message["autoBackupEnabled"] = false;
    manager.preferencesUpdated(message);
    EXPECT_EQ(posted, 1);

    // A boolean is not the number one.
    message["autoCheckUpdates"] = 1;
    manager.preferencesUpdated(message);
    EXPECT_EQ(posted, 2);

    // They survive a restart of the store.
    PreferenceManager again(Store());
    EXPECT_EQ(again.getPreferencesDictionary()["autoBackupEnabled"], false);
    // The last merge still carried 15.0, yet a whole number is read back as the integer 15.
    EXPECT_EQ(again.getPreferencesDictionary()["globalFontSize"], 15);
    EXPECT_EQ(again.getPreferencesDictionary()["analyticsUserId"], "user-1");
}

TEST_F(PreferenceManagerTest, WithoutAUserIdEveryMergeIsAChange) {
    PreferenceManager manager(Store());
    // The dictionary leaves out an unset analyticsUserId, so this message has none, and sending it
    // twice unchanged still posts twice.
    const Json::Value message = PageMessage(manager);
    manager.preferencesUpdated(message);
    manager.preferencesUpdated(message);
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(manager.getPreferencesDictionary().isMember("analyticsUserId"));
}

TEST_F(PreferenceManagerTest, AbsentOrNullValuesRemoveTheirKey) {
    PreferenceManager manager(Store());
    // 18 differs from the default, so reading 13 after the merge shows that the stored value is
    // gone.
    manager.store()->setInteger(18, "globalFontSize");
    Json::Value message = PageMessage(manager);
    message["skin"] = Json::Value();
    message.removeMember("globalFontSize");
    message["analyticsUserId"] = "u";
    manager.preferencesUpdated(message);
    EXPECT_EQ(posted, 1);
    const Json::Value now = manager.getPreferencesDictionary();
    // Light is written to the store on a first run and is no read default, so a removed skin is
    // simply missing, while the font size falls back to 13.
    EXPECT_FALSE(now.isMember("skin"));
    EXPECT_EQ(now["globalFontSize"], 13);
    EXPECT_FALSE(StoredFile().isMember("skin"));
    EXPECT_FALSE(StoredFile().isMember("globalFontSize"));
}

TEST_F(PreferenceManagerTest, TheBackupLocationMustBeAnAbsolutePath) {
    PreferenceManager manager(Store());
    struct Case {
        const char* sent;  // JSON
        bool kept;
    };
    const Case cases[] = {
        {"\"/home/someone/Backups\"", true}, {"\"\"", false},  {"\"Backups\"", false},
        {"\"./Backups\"", false},            {"\"/a\\u0000b\"", false}, {"5", false},
        {"true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // Every round starts from an earlier valid choice, so the check below can tell keeping
        // that choice from falling back to the default folder. A refused value does the latter.
        manager.store()->setString("/previous/choice", "autoBackupLocation");
        Json::Value message = PageMessage(manager);
        message["autoBackupLocation"] = Parse(c.sent);
        manager.preferencesUpdated(message);
        EXPECT_EQ(manager.getPreferencesDictionary()["autoBackupLocation"], c.kept ? Parse(c.sent) : Json::Value(BackupFolder()));
    }
}

TEST_F(PreferenceManagerTest, TheOlderStoreIsImportedOnce) {
    WriteWholeFile(StorePath(), R"({"skin": "Light", "dateOrder": "YearMonthDay"})");
    WriteWholeFile(OldStorePath(),
                   R"({"skin": "Dark", "globalFontSize": 15, "autoBackupEnabled": false,
                       "UlyssesAuthorizationToken": "token", "ANALYTICS_CID": "old-id", "gone": null})");
    PreferenceManager manager(Store());
    const Json::Value file = StoredFile();
    EXPECT_EQ(file["skin"], "Dark");  // the older value wins
    EXPECT_EQ(file["globalFontSize"], 15);
    EXPECT_EQ(file["autoBackupEnabled"], false);
    EXPECT_EQ(file["UlyssesAuthorizationToken"], "token");  // every key, not only the preferences
    // The imported id stands, and no new one is generated over it.
    EXPECT_EQ(file["ANALYTICS_CID"], "old-id");
    EXPECT_EQ(file["dateOrder"], "YearMonthDay");  // nothing is removed
    EXPECT_FALSE(file.isMember("gone"));
    EXPECT_EQ(file["TWPreferencesImported"], true);

    // The flag is already stored, so the second start ignores the changed older file and the skin
    // stays Dark, not Mellow.
    WriteWholeFile(OldStorePath(), R"({"skin": "Mellow"})");
    PreferenceManager again(Store());
    EXPECT_EQ(again.getPreferencesDictionary()["skin"], "Dark");
}

TEST_F(PreferenceManagerTest, AnImportThatCannotBeWrittenIsTriedAgain) {
    WriteWholeFile(OldStorePath(), R"({"skin": "Dark"})");
    // The name of the import flag alone is longer than 16 bytes, so the store cannot be written
    // under this limit. The lambda negates the result: an answer of true means that the import
    // reported failure.
    const auto outcome = ostrel::test::RunWithFileSizeLimit(16, [this] {
        kit::UserDefaults store(StorePath());
        return !PreferenceManager::importKeysFromPreviousAppId(store);
    });
    ASSERT_TRUE(outcome.exited);
    EXPECT_TRUE(outcome.answer);
    // The failed write leaves no file and so no import flag, which is what lets the next start
    // import again.
    EXPECT_FALSE(ostrel::test::FileExists(StorePath()));

    PreferenceManager manager(Store());
    EXPECT_EQ(StoredFile()["skin"], "Dark");
    EXPECT_EQ(StoredFile()["TWPreferencesImported"], true);
}

TEST_F(PreferenceManagerTest, AnOlderStoreThatIsNoJsonObjectImportsNothing) {
    WriteWholeFile(OldStorePath(), "not json");
    PreferenceManager manager(Store());
    // Unreadable content still ends the import, so it is not tried at each start. The flag alone
    // does not make the store look like an earlier installation, and the skin is Light.
    EXPECT_EQ(StoredFile()["TWPreferencesImported"], true);
    EXPECT_EQ(StoredFile()["skin"], "Light");
}

}  // namespace
