// The page's file roads through the program itself and the desktop's own
// file chooser: a template saved, exported, and in the next run read back,
// deleted and imported again; an attachment chosen, stored in the document
// and opened on the desktop; a table exported under the document's name.
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "Util/JsonUtils.h"
#include "e2e/roads/RoadsFixture.h"

namespace {

using e2e::PageLoad;
using e2e::RoadTest;
using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::WriteWholeFile;

// Each test starts the program, has the page send a request, answers the file chooser where one
// opens, and then checks the page's next message or the file on disk. Both run the program twice
// over the same home, so the second run can only find what the first left on disk. The fixture's
// desktop, portal and driver outlive both runs, and page loads are counted across them: the second
// run waits with 1, past the load of the first.
class FileRoadsTest : public RoadTest {
protected:
    Json::Value Named(const std::string& name) {
        Json::Value fields(Json::objectValue);
        fields["name"] = name;
        return fields;
    }
    // The template index the page is sent next, after its request.
    std::optional<Json::Value> TemplateIndex(const PageLoad& page) {
        // Counted before the request goes out, so an index sent earlier can't pass for the answer:
        // with 6 messages present, the wait starts at 6.
        const std::size_t from = driver_.messages(page).size();
        if (!driver_.send(page, "REQUEST_CUSTOM_TEMPLATE_INDEX")) return std::nullopt;
        const auto at = driver_.waitForMessage(page, "nativeComms:CUSTOM_TEMPLATE_INDEX", "", from);
        if (!at) return std::nullopt;
        return JsonParse(driver_.dataAt(page, *at));
    }
};

// Whether the index names the template.
bool Lists(const std::optional<Json::Value>& index, const std::string& name) {
    // The quotes make the whole name match: "Quarterly 2" would not count as "Quarterly". An index
    // that never came or didn't parse counts as not listing it.
    return index && JsonWriteCompact(*index).find("\"" + name + "\"") != std::string::npos;
}

TEST_F(FileRoadsTest, ATemplateIsKeptExportedAndInTheNextRunReadDeletedAndImported) {
    const std::string layout = "{\"fileVersion\":11,\"template\":\"Quarterly\"}";
    const std::string exported = home() + "/Quarterly.ostrelTpl";
    {
        // The inner scope ends the first program before the second starts on the same files.
        auto program = start();
        const auto page = driver_.waitForLoad();
        ASSERT_TRUE(page.has_value());
        Json::Value save = Named("Quarterly");
        save["json"] = layout;
        ASSERT_TRUE(driver_.send(*page, "SAVE_CUSTOM_TEMPLATE_DATA", save));
        EXPECT_TRUE(Lists(TemplateIndex(*page), "Quarterly"));

        ASSERT_TRUE(driver_.send(*page, "EXPORT_CUSTOM_TEMPLATE", Named("Quarterly")));
        const auto panel = portal_.answer(exported);
        ASSERT_TRUE(panel.has_value());
        EXPECT_EQ(panel->method, "SaveFile");
        EXPECT_EQ(panel->currentName, "Quarterly.ostrelTpl");
        // The file appears some time after the chooser is answered, and the import in the second
        // run reads it, so it must exist before the quit.
        EXPECT_TRUE(e2e::WaitForFile(exported));
        EXPECT_TRUE(quit(*program));
    }
    auto program = start();
    const auto page = driver_.waitForLoad(1);
    ASSERT_TRUE(page.has_value());
    ASSERT_TRUE(Lists(TemplateIndex(*page), "Quarterly"));
    ASSERT_TRUE(driver_.send(*page, "REQUEST_CUSTOM_TEMPLATE", Named("Quarterly")));
    const auto data = driver_.waitForMessage(*page, "nativeComms:CUSTOM_TEMPLATE_DATA");
    ASSERT_TRUE(data.has_value());
    // Compared as parsed values, so spacing and key order don't matter.
    EXPECT_EQ(JsonParse(driver_.dataAt(*page, *data)), JsonParse(layout));

    ASSERT_TRUE(driver_.send(*page, "DELETE_CUSTOM_TEMPLATE", Named("Quarterly")));
    EXPECT_FALSE(Lists(TemplateIndex(*page), "Quarterly"));
    ASSERT_TRUE(driver_.send(*page, "IMPORT_CUSTOM_TEMPLATE"));
    const auto panel = portal_.answer(exported);
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->method, "OpenFile");
    // The search starts at the template's data message, which lies before the index just checked.
    // That one no longer named Quarterly, so a match here comes from the import.
    const auto index = driver_.waitForMessage(*page, "nativeComms:CUSTOM_TEMPLATE_INDEX", "Quarterly", *data);
    EXPECT_TRUE(index.has_value());
    EXPECT_TRUE(quit(*program));
}

TEST_F(FileRoadsTest, AnAttachmentIsStoredInTheDocumentOpenedInTheNextRunAndATableExported) {
    const std::string plan = home() + "/Plan.ostrel";
    WriteWholeFile(plan, e2e::VeradureDocumentBytes("{\"fileVersion\":11}"));
    WriteWholeFile(home() + "/notes.txt", "notes to keep");
    Json::Value attachment(Json::objectValue);
    // The same id serves both runs: it is stored under A9 and opened by A9.
    attachment["attachmentId"] = "A9";
    {
        auto program = start({plan});
        const auto page = driver_.waitForLoad();
        ASSERT_TRUE(page.has_value());
        ASSERT_TRUE(driver_.send(*page, "BROWSE_TO_ADD_ATTACHMENT", attachment));
        const auto panel = portal_.answer(home() + "/notes.txt");
        ASSERT_TRUE(panel.has_value());
        EXPECT_EQ(panel->method, "OpenFile");
        EXPECT_FALSE(panel->multiple);
        ASSERT_TRUE(driver_.waitForMessage(*page, "nativeComms:ADD_ATTACHMENT_BROWSE_RESULT",
                                           "{\"id\":\"A9\",\"name\":\"notes.txt\",\"path\":\"ostrelEmbedded://attachments/A9\"}"));
        // The editor pushes the veradure that links it; the save carries it into the file.
        ASSERT_TRUE(driver_.run(*page, "standIn.pushEdit(1)"));
        // Keeps the quit from overtaking the save.
        ASSERT_TRUE(program->waitForLine("MacDocument: the saved file goes to the backup worker"));
        EXPECT_TRUE(quit(*program));
    }
    auto program = start({plan});
    const auto page = driver_.waitForLoad(1);
    ASSERT_TRUE(page.has_value());
    // The file began without standInEdit, so finding it shows that the saved document was loaded.
    ASSERT_TRUE(driver_.waitForMessage(*page, "nativeComms:DATA_FROM_NATIVE", "standInEdit"));
    ASSERT_TRUE(driver_.send(*page, "OPEN_ATTACHMENT", attachment));
    // The desktop's handler of text files got the copy in the window's cache folder.
    std::optional<std::string> opened;
    // The recorded opens are read anew on each turn, since the handler runs in its own time. Only
    // the stable parts of the path are matched.
    EXPECT_TRUE(e2e::RunMainLoopUntil([&] {
        for (const std::string& path : desktop_.recordedOpens()) {
            if (path.find("/OpenDocuments/") != std::string::npos && path.ends_with("/A9/notes.txt")) opened = path;
        }
        return opened.has_value();
    })) << testing::PrintToString(desktop_.recordedOpens());
    // With nothing opened this compares an empty string and fails, rather than reading an empty
    // optional.
    EXPECT_EQ(opened ? ReadWholeFile(*opened) : std::string(), "notes to keep");

    Json::Value table(Json::objectValue);
    table["data"] = "a\tb\n";
    table["delimiter"] = "\t";
    ASSERT_TRUE(driver_.send(*page, "EXPORT_DATA_CSV", table));
    // Answered without an extension; the file is then expected as sheet.tsv.
    const auto panel = portal_.answer(home() + "/sheet");
    ASSERT_TRUE(panel.has_value());
    // Plan.ostrel with a tab as delimiter gives Plan.tsv.
    EXPECT_EQ(panel->currentName, "Plan.tsv");
    EXPECT_EQ(panel->patterns, (std::vector<std::string>{"*.[tT][sS][vV]", "*.[tT][xX][tT]"}));
    EXPECT_TRUE(e2e::WaitForFile(home() + "/sheet.tsv"));
    // The file can exist before its content is complete, so the content is polled too.
    EXPECT_TRUE(e2e::RunMainLoopUntil([&] { return ReadWholeFile(home() + "/sheet.tsv") == "a\tb\n"; }));
    EXPECT_TRUE(quit(*program));
}

}  // namespace
