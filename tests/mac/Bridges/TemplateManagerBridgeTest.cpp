/*
 * Takes one bridge over a temporary folder through save, lookup, export, delete and import, then
 * through calls with no text. The order matters, because the steps work on the files that earlier
 * ones left in the folder or beside it.
 */
#include "Bridges/TemplateManagerBridge.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

TEST(TemplateManagerBridgeTest, ForwardsEachOperationWithPlatformText) {
    TempDir root;
    const std::string folder = root.file("Templates");
    ::mkdir(folder.c_str(), 0755);
    TemplateManagerBridge bridge(folder);
    // A folder that exists but holds no template answers with an empty array and a newline, not
    // with absent text.
    EXPECT_EQ(bridge.templatesIndexJson(), PlatformString("[]\n"));

    EXPECT_TRUE(bridge.saveTemplateForName("Plan", R"({"templateDetails": {"creator": "Ada"}})"));
    EXPECT_TRUE(bridge.templateWithNameExists("Plan"));
    EXPECT_EQ(bridge.templateForName("Plan"), PlatformString(R"({"templateDetails": {"creator": "Ada"}})"));
    EXPECT_NE(bridge.templatesIndexJson()->find("\"Ada\""), std::string::npos);

    EXPECT_TRUE(bridge.exportTemplateWithName("Plan", root.file("Out.ostrelTpl")));
    // Asserted, since the import below is meant to bring back a template that is really gone.
    ASSERT_TRUE(bridge.deleteTemplateWithName("Plan"));
    EXPECT_FALSE(bridge.templateWithNameExists("Plan"));
    // An import names the template after the file, not after its source: Out.ostrelTpl, exported
    // from "Plan", comes back as "Out".
    EXPECT_TRUE(bridge.importTemplateFromPath(root.file("Out.ostrelTpl")));
    EXPECT_TRUE(bridge.templateWithNameExists("Out"));

    // No text arrives as "": refused or answered as missing.
    EXPECT_FALSE(bridge.saveTemplateForName(std::nullopt, "{}"));
    EXPECT_FALSE(bridge.templateWithNameExists(std::nullopt));
    EXPECT_EQ(bridge.templateForName(std::nullopt), PlatformString(""));
    EXPECT_FALSE(bridge.importTemplateFromPath(std::nullopt));
    EXPECT_FALSE(bridge.deleteTemplateWithName(std::nullopt));
    EXPECT_FALSE(bridge.exportTemplateWithName("Out", std::nullopt));

    // A template whose bytes are no UTF-8 comes back as no text.
    WriteWholeFile(folder + "/Bad.ostrelTpl", "{\"x\": \"\xFF\"}");
    EXPECT_EQ(bridge.templateForName("Bad"), std::nullopt);
}

}  // namespace
