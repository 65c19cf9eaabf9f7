// The typed helpers, over a store that keeps text in a map.
#include "Platform/OVUserPreferenceDelegate.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

// Supplies the plain text operations that the inherited typed helpers build on. A missing key
// reads as an empty string, which is why the helpers give false for it.
class MapPreferences : public OVUserPreferenceDelegate {
public:
    bool HasValue(const std::string& key) override { return values.count(key) > 0; }
    void RemoveValue(const std::string& key) override { values.erase(key); }
    std::string GetString(const std::string& key) override {
        auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    }
    // The value comes first and the key second; both are strings, so swapped arguments would still
    // compile.
    void SetString(const std::string& value, const std::string& key) override { values[key] = value; }

    std::map<std::string, std::string> values;
};

TEST(UserPreferenceDelegate, BooleansReadAsTheTextOrItsLeadingInt) {
    // Exactly "true" is true; other text counts by its leading integer, which must be above zero.
    // So "1abc" reads as 1 and is true, "-1" is false, and "TRUE" holds no number. One sign is
    // accepted, so "+-1" is no number either.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"false", false}, {"", false},       {"2", true},     {"-1", false},
        {"0", false},   {"yes", false},   {"1abc", true},    {"TRUE", false}, {" \t+7", true},
        {"+-1", false}, {"3000000000", false},  // beyond int: not a number
    };
    MapPreferences preferences;
    for (const auto& [text, expected] : cases) {
        preferences.SetString(text, "key");
        EXPECT_EQ(preferences.GetBool("key"), expected) << '"' << text << '"';
    }
    EXPECT_FALSE(preferences.GetBool("missing"));
}

TEST(UserPreferenceDelegate, IntegersReadAsTheLeadingInt64) {
    // INT64_MIN still fits, but 9223372036854775808 is one above the largest value and gives 0
    // instead of being clamped. Text after the digits is ignored: " -42x" gives -42.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"12345678901", 12345678901}, {"abc", 0}, {"", 0}, {" -42x", -42}, {"+5", 5},
        {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", 0},
    };
    MapPreferences preferences;
    for (const auto& [text, expected] : cases) {
        preferences.SetString(text, "key");
        EXPECT_EQ(preferences.GetInt64("key"), expected) << '"' << text << '"';
    }
}

TEST(UserPreferenceDelegate, TypedSettersStoreText) {
    MapPreferences preferences;
    preferences.SetBool(true, "flag");
    preferences.SetBool(false, "other");
    // Needs more than 32 bits, so a narrowing on the way in or out would change it.
    preferences.SetInt64(-12345678901, "number");
    // The whole map is compared, so an extra key written by a setter would fail too.
    EXPECT_EQ(preferences.values, (std::map<std::string, std::string>{
                                      {"flag", "true"}, {"other", "false"}, {"number", "-12345678901"}}));
    EXPECT_TRUE(preferences.GetBool("flag"));
    EXPECT_EQ(preferences.GetInt64("number"), -12345678901);
}

}  // namespace
