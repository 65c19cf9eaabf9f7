/*
 * Exercises a preferences store that keeps typed values under string keys in a JSON file. Setters
 * report whether the value reached the disk, while readers convert what is stored and fall back to
 * registered defaults. The tests mostly write through one store and read through a second one on
 * the same path, so a value held only in memory would not pass. Others break the file, its folder
 * or the process's descriptors to show what is kept, set aside or retried. Temporary folders and
 * scoped environment changes keep the tests apart.
 */
#include "kit/UserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

using kit::UserDefaults;
using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// Sets (or, with nullptr, unsets) an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because the pointer from getenv may go stale once
        // setenv or unsetenv changes the variable.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        // An empty old_ means the variable did not exist before, which differs from existing with
        // an empty value, so it is unset again instead of being set to "".
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserDefaultsTest, TypedValuesSurviveARestartOfTheStore) {
    TempDir dir;
    const std::string path = dir.file("config/ostrel-sendral/preferences.json");
    {
        // The inner scope destroys this store, so the reads further down can come only from the
        // file it left behind.
        UserDefaults store(path);
        EXPECT_TRUE(store.setString("Light", "skin"));
        EXPECT_TRUE(store.setBool(false, "autoBackupEnabled"));
        // The number does not fit in 32 bits, so a store that narrowed integers would lose it
        // here.
        EXPECT_TRUE(store.setInteger(12345678901, "big"));
        EXPECT_TRUE(store.setDouble(13.5, "globalFontSize"));
        EXPECT_TRUE(store.setStringArray({"a", "", "c"}, "roots"));
        Json::Value map(Json::objectValue);
        map["k"] = 1;
        EXPECT_TRUE(store.setObject(map, "map"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Preferences may hold private values such as tokens, so the file must be readable and
    // writable by its owner alone, and the folder the store created must be closed to others too.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("config/ostrel-sendral").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    UserDefaults again(path);
    EXPECT_EQ(again.stringForKey("skin"), "Light");
    EXPECT_EQ(again.objectForKey("autoBackupEnabled"), Json::Value(false));
    EXPECT_EQ(again.integerForKey("big"), 12345678901);
    EXPECT_DOUBLE_EQ(again.doubleForKey("globalFontSize"), 13.5);
    EXPECT_EQ(again.stringArrayForKey("roots"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ((*again.objectForKey("map"))["k"].asInt(), 1);
    EXPECT_EQ(again.objectForKey("never set"), std::nullopt);
    EXPECT_EQ(again.stringForKey("never set"), std::nullopt);

    EXPECT_TRUE(again.removeObjectForKey("skin"));
    // Removing a key that is not there counts as success, since the wanted state already holds.
    EXPECT_TRUE(again.removeObjectForKey("not there"));
    EXPECT_TRUE(again.setObject(Json::Value(), "big"));  // null removes
    UserDefaults third(path);
    EXPECT_EQ(third.objectForKey("skin"), std::nullopt);
    EXPECT_EQ(third.objectForKey("big"), std::nullopt);
    EXPECT_EQ(third.boolForKey("autoBackupEnabled"), false);
}

TEST(UserDefaultsTest, RegisteredDefaultsShowUntilSetAndAgainAfterRemoval) {
    TempDir dir;
    const std::string path = dir.file("preferences.json");
    UserDefaults store(path);
    Json::Value defaults(Json::objectValue);
    defaults["autoBackupEnabled"] = true;
    defaults["globalFontSize"] = 13;
    store.registerDefaults(defaults);
    Json::Value more(Json::objectValue);
    more["thousandsSeparator"] = "Comma";
    // A second registration adds to the first instead of replacing it: the checks below still find
    // the two earlier defaults beside the new one.
    store.registerDefaults(more);

    EXPECT_TRUE(store.boolForKey("autoBackupEnabled"));
    EXPECT_EQ(store.integerForKey("globalFontSize"), 13);
    EXPECT_EQ(store.stringForKey("thousandsSeparator"), "Comma");

    store.setBool(false, "autoBackupEnabled");
    EXPECT_FALSE(store.boolForKey("autoBackupEnabled"));
    // Removal uncovers the registered default again, so the value goes from false back to true and
    // not to "no value".
    store.removeObjectForKey("autoBackupEnabled");
    EXPECT_TRUE(store.boolForKey("autoBackupEnabled"));

    // Defaults are never written out.
    store.setString("x", "other");
    const std::string written = ReadWholeFile(path);
    // The registered font size is readable through the store yet absent from the file, while the
    // key set explicitly is there.
    EXPECT_EQ(written.find("globalFontSize"), std::string::npos);
    EXPECT_NE(written.find("other"), std::string::npos);
}

TEST(UserDefaultsTest, ReadersConvertAsThePlatformStoreDoes) {
    UserDefaults store("");
    struct Case {
        Json::Value stored;
        std::optional<std::string> text;
        bool boolean;
        std::int64_t integer;
        double real;
    };
    // Text is true for "YES" and "1" but not for "true", "+7" or "  42abc". Numbers are read from
    // the front of the text: leading spaces and one sign are accepted and reading stops at the
    // first character that does not fit, so "  42abc" gives 42, "-2.75x" gives -2 or -2.75, and
    // "+-7" gives 0. Fractions are cut towards zero, so -2.9 becomes -2, and values too large for
    // 64 bits stop at INT64_MAX. Arrays and objects have no text and read as false and 0.
    const std::vector<Case> cases = {
        {Json::Value("abc"), "abc", false, 0, 0.0},
        {Json::Value("YES"), "YES", true, 0, 0.0},
        {Json::Value("1"), "1", true, 1, 1.0},
        {Json::Value("true"), "true", false, 0, 0.0},
        {Json::Value("  42abc"), "  42abc", false, 42, 42.0},
        {Json::Value("+7"), "+7", false, 7, 7.0},
        {Json::Value("+-7"), "+-7", false, 0, 0.0},
        {Json::Value("-2.75x"), "-2.75x", false, -2, -2.75},
        {Json::Value("99999999999999999999"), "99999999999999999999", false, INT64_MAX, 1e20},
        {Json::Value(true), "1", true, 1, 1.0},
        {Json::Value(false), "0", false, 0, 0.0},
        {Json::Value(13), "13", true, 13, 13.0},
        {Json::Value(0), "0", false, 0, 0.0},
        {Json::Value(13.5), "13.5", true, 13, 13.5},
        {Json::Value(-2.9), "-2.9", true, -2, -2.9},
        {Json::Value(1e30), "1e+30", true, INT64_MAX, 1e30},
        {Json::Value(static_cast<Json::UInt64>(18446744073709551615u)), "18446744073709551615", true, INT64_MAX,
         18446744073709551615.0},
        {Json::Value(Json::arrayValue), std::nullopt, false, 0, 0.0},
        {Json::Value(Json::objectValue), std::nullopt, false, 0, 0.0},
    };
    for (const auto& c : cases) {
        store.setObject(c.stored, "key");
        const std::string label = c.stored.toStyledString();
        EXPECT_EQ(store.stringForKey("key"), c.text) << label;
        EXPECT_EQ(store.boolForKey("key"), c.boolean) << label;
        EXPECT_EQ(store.integerForKey("key"), c.integer) << label;
        EXPECT_DOUBLE_EQ(store.doubleForKey("key"), c.real) << label;
    }

    Json::Value mixed(Json::arrayValue);
    mixed.append("a");
    mixed.append(1);
    store.setObject(mixed, "list");
    // One element that is not a string makes the whole list unreadable as strings; it is neither
    // skipped nor converted. A single string is not wrapped into a list either.
    EXPECT_EQ(store.stringArrayForKey("list"), std::nullopt);
    store.setString("a", "list");
    EXPECT_EQ(store.stringArrayForKey("list"), std::nullopt);
}

TEST(UserDefaultsTest, DamagedFileIsSetAsideAndTheStoreStartsEmpty) {
    // The four kinds of damage are an object cut short, valid JSON that is not an object, binary
    // bytes and an empty file. The binary text is given its length of 10 because it starts with a
    // NUL, where a plain C string would end.
    for (const std::string& damaged : {std::string("{\"skin\": \"Light\""), std::string("[1, 2]"),
                                       std::string("\x00\xff garbage", 10), std::string()}) {
        TempDir dir;
        const std::string path = dir.file("preferences.json");
        WriteWholeFile(path, damaged);
        UserDefaults store(path);
        EXPECT_EQ(store.objectForKey("skin"), std::nullopt);
        // The unreadable bytes are kept beside the original name, byte for byte, so the new file
        // written next does not destroy them.
        EXPECT_EQ(ReadWholeFile(path + ".damaged"), damaged);
        EXPECT_TRUE(store.setString("Dark", "skin"));
        EXPECT_EQ(UserDefaults(path).stringForKey("skin"), "Dark");
    }
}

TEST(UserDefaultsTest, FailedWritesAreReportedAndRetried) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creating the folders fails and
    // with them every write.
    WriteWholeFile(dir.file("blocker"), "a file where the folder should be");
    const std::string path = dir.file("blocker/ostrel-sendral/preferences.json");
    UserDefaults store(path);
    EXPECT_FALSE(store.setString("token", "UlyssesAuthorizationToken"));
    EXPECT_EQ(store.stringForKey("UlyssesAuthorizationToken"), "token");  // kept in memory
    EXPECT_FALSE(store.synchronize());

    std::filesystem::remove(dir.file("blocker"));
    // With the obstacle gone, synchronize creates the folders and writes the value kept in memory;
    // nobody has to set it again. The last call below has nothing left to write and still reports
    // success.
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(UserDefaults(path).stringForKey("UlyssesAuthorizationToken"), "token");
    EXPECT_TRUE(store.synchronize());
}

// While it lives, opening any further file fails with EMFILE.
class NoFreeDescriptors {
public:
    // New descriptors take the lowest free number, so dup finds that number and close gives it
    // back. Making it the soft limit shuts out the next one: with 0 to 6 in use, dup returns 7,
    // and a limit of 7 allows only 0 to 6. The hard limit stays as it was, which lets the
    // destructor raise the soft one again.
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(UserDefaultsTest, AFileThatCannotBeReadForNowIsNeverWrittenOver) {
    TempDir dir;
    const std::string path = dir.file("preferences.json");
    WriteWholeFile(path, "{\"skin\": \"Light\"}");
    UserDefaults store(path);
    {
        NoFreeDescriptors full;
        // The store was built before the descriptors ran out and still finds nothing here, which
        // shows that the file is read on use and not in the constructor.
        EXPECT_EQ(store.stringForKey("skin"), std::nullopt);
        // The write is refused because the existing content is unknown: writing now would replace
        // the file and lose "skin".
        EXPECT_FALSE(store.setString("Serif", "font"));
    }
    // The failed read was not remembered as an empty store; once descriptors are free again, the
    // file is read and its value appears.
    EXPECT_EQ(store.stringForKey("skin"), "Light");
    EXPECT_TRUE(store.setString("Mono", "font"));
    UserDefaults again(path);
    EXPECT_EQ(again.stringForKey("skin"), "Light");
    EXPECT_EQ(again.stringForKey("font"), "Mono");
}

TEST(UserDefaultsTest, StandardStoreFollowsTheVariablesAtCallTime) {
    TempDir first;
    TempDir second;
    TempDir home;
    // HOME points to a temporary folder for the whole test, so the fallback path never touches the
    // real preferences of whoever runs it.
    ScopedVariable homeVariable("HOME", home.path().c_str());
    {
        ScopedVariable config("XDG_CONFIG_HOME", first.path().c_str());
        EXPECT_EQ(UserDefaults::standardFilePath(), first.path() + "/ostrel-sendral/preferences.json");
        EXPECT_TRUE(UserDefaults::standard()->setString("one", "k"));
        // While the variables stay the same, repeated calls give the same shared store, not a new
        // one for each call.
        EXPECT_EQ(UserDefaults::standard(), UserDefaults::standard());
    }
    {
        ScopedVariable config("XDG_CONFIG_HOME", second.path().c_str());
        // The changed variable leads to another file, so the key written under the first folder is
        // not seen here.
        EXPECT_EQ(UserDefaults::standard()->stringForKey("k"), std::nullopt);
    }
    // An unset, empty or relative XDG_CONFIG_HOME does not count, and the path falls back to
    // .config under HOME. The cast gives the list one element type, since a bare nullptr would not
    // deduce as const char*.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        ScopedVariable config("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(UserDefaults::standardFilePath(), home.path() + "/.config/ostrel-sendral/preferences.json");
    }
    EXPECT_TRUE(FileExists(first.path() + "/ostrel-sendral/preferences.json"));
}

TEST(UserDefaultsTest, ManyThreadsMayReadAndWrite) {
    TempDir dir;
    UserDefaults store(dir.file("preferences.json"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            const std::string key = "key" + std::to_string(t);
            for (int i = 0; i < 50; ++i) {
                store.setInteger(i, key);
                store.integerForKey(key);
                // All threads read key0 while the first thread is still writing it, so reads and
                // writes of one key overlap.
                store.stringForKey("key0");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    UserDefaults again(dir.file("preferences.json"));
    for (int t = 0; t < 4; ++t) {
        // Each thread ends by writing 49 to its own key. A smaller or missing value would mean
        // that one thread's save had overwritten another's with older content.
        EXPECT_EQ(again.integerForKey("key" + std::to_string(t)), 49);
    }
}

}  // namespace
