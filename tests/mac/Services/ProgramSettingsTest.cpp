/*
 * Checks how a setting is looked up by name: an environment variable derived from the name wins
 * over a JSON file, and the file counts only when it is private and parses. The fixture points
 * XDG_CONFIG_HOME at a temporary folder before each test, so the path that FilePath answers lies
 * inside it. WriteSettings then puts a text there with a chosen mode, and the tests read it back
 * through Value.
 */
#include "Services/ProgramSettings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "mac/Foundation/ScopedEnvironment.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ScopedEnvironment;
using ostrel::test::TempDir;

class ProgramSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        env_.Set("XDG_CONFIG_HOME", dir_.path());
        // Starts without the override: a value inherited from the shell that runs the tests would
        // win over the file and hide it.
        env_.Set("OSTREL_ACCOUNT_SERVER_URL", std::nullopt);
        ::mkdir((dir_.path() + "/ostrel-sendral").c_str(), 0700);
    }
    void WriteSettings(const std::string& text, mode_t mode) {
        const std::string path = ProgramSettings::FilePath();
        ostrel::test::WriteWholeFile(path, text);
        ::chmod(path.c_str(), mode);
    }

    TempDir dir_;
    ScopedEnvironment env_;
};

TEST_F(ProgramSettingsTest, EnvironmentNamesAreUpperSnakeCase) {
    EXPECT_EQ(ProgramSettings::EnvironmentName("accountServerUrl"), "OSTREL_ACCOUNT_SERVER_URL");
    // An underscore goes before a capital but not before a digit, so "ga4" stays whole as GA4.
    EXPECT_EQ(ProgramSettings::EnvironmentName("ga4ApiSecret"), "OSTREL_GA4_API_SECRET");
}

TEST_F(ProgramSettingsTest, EnvironmentWinsOverThePrivateFile) {
    EXPECT_EQ(ProgramSettings::Value("accountServerUrl"), std::nullopt);
    WriteSettings(R"({"accountServerUrl": "https://a.invalid", "empty": "", "number": 3})", 0600);
    EXPECT_EQ(ProgramSettings::Value("accountServerUrl"), "https://a.invalid");
    // An empty text and a value that is no string both answer like a missing key.
    EXPECT_EQ(ProgramSettings::Value("empty"), std::nullopt);
    EXPECT_EQ(ProgramSettings::Value("number"), std::nullopt);
    env_.Set("OSTREL_ACCOUNT_SERVER_URL", "https://b.invalid");
    EXPECT_EQ(ProgramSettings::Value("accountServerUrl"), "https://b.invalid");
}

TEST_F(ProgramSettingsTest, FileThatOthersMayReadOrThatIsDamagedIsIgnored) {
    // The JSON here is valid, so only the mode 0644 can be the reason it is ignored; the next case
    // is private but cut short.
    WriteSettings(R"({"accountServerUrl": "https://a.invalid"})", 0644);
    EXPECT_EQ(ProgramSettings::Value("accountServerUrl"), std::nullopt);
    WriteSettings(R"({"accountServerUrl": )", 0600);
    EXPECT_EQ(ProgramSettings::Value("accountServerUrl"), std::nullopt);
}

}  // namespace
