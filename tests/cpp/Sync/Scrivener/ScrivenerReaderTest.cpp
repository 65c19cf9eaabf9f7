// The project read into the sync representation, in both shapes, with its
// display titles, metadata, keywords and digest, and the binder queries.
#include "Sync/Scrivener/ScrivenerReader.h"

#include <string>

#include <gtest/gtest.h>

#include "ScrivenerTestProjects.h"
#include "Xml/TWXmlDocument.h"
#include "support/CapturedLog.h"
#include "support/TestSupport.h"

namespace {

using namespace scrivener;
using namespace ostrel::test;

// Each test gets its own folder, writes a project into it, runs the reader on that package and
// compares the resulting JSON. The expected values repeat the fixture constants, so a change to
// the shared rich project has to be followed here as well.
class ScrivenerReaderTest : public testing::Test {
protected:
    TempDir dir_;
};

TEST_F(ScrivenerReaderTest, ReadsTheBinderSettingsAndMetadata) {
    const ScrivProject project = RichProject(dir_.path());
    bool version2 = true;  // set by the read
    // The capture has to exist before the read, because an unknown keyword is reported through the
    // log while the items are read.
    CapturedLog log;
    const std::string text = readProjectRepresentation(project.package(), &version2);
    const std::string printed = log.text();
    // The flag started out as the opposite value, so this also fails when the read leaves it
    // untouched.
    EXPECT_FALSE(version2);
    // Calling back() on an empty string is undefined, so an empty result has to end the test here.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const Json::Value rep = ParseJson(text);

    // Comparing serialised text catches extra members and a changed order of children in one step;
    // the object keys come out sorted.
    EXPECT_EQ(JsonWrite(rep["documentSac"]["treeRoot"]),
              "{\"children\":[\"" + kDraft + "\",\"" + kResearch + "\"],\"super\":null}");
    EXPECT_EQ(JsonWrite(rep["documentSac"][kDraft]["children"]),
              "[\"" + kChapter + "\",\"" + kUntitled + "\",\"" + kFromContent + "\",\"" + kPartTwo + "\"]");
    EXPECT_EQ(rep["documentSac"][kDraft]["super"].asString(), "treeRoot");
    EXPECT_EQ(rep["documentSac"][kNoType]["super"].asString(), kPartTwo);
    for (const std::string& absent : {kTrash, kOldScene, kTopWithoutType}) {
        EXPECT_FALSE(rep["documents"].isMember(absent)) << absent;
    }
    // The two top folders, the four children of the draft and kNoType below kPartTwo make seven,
    // so nothing slipped in beside the three items checked as absent.
    EXPECT_EQ(rep["documents"].size(), 7u);
    EXPECT_EQ(rep["documents"][kNoType]["type"].asString(), "Text");
    EXPECT_EQ(rep["narrativeFolderId"].asString(), kDraft);
    EXPECT_EQ(JsonWrite(rep["customFieldsOrder"]), "[\"label\",\"status\",\"pov\",\"due\",\"done\",\"notes\"]");

    const Json::Value& chapter = rep["documents"][kChapter];
    EXPECT_EQ(chapter["id"].asString(), kChapter);
    EXPECT_EQ(chapter["label"].asString(), "Chapter One");
    // The chapter also refers to keyword 7, which the project does not define. That reference is
    // left out of the list and logged, and the other two keep their order.
    EXPECT_EQ(JsonWrite(chapter["keywords"]), "[\"Alpha\",\"Nested\"]");
    // The doubled backslash is a JSON escape: the value of "notes" holds a real line break, which
    // has to survive the read.
    EXPECT_EQ(JsonWrite(chapter["properties"]),
              "{\"done\":\"Yes\",\"due\":\"2024-04-01 10:00:00 +0000\",\"label\":\"Blue\",\"notes\":\"line one\\nline "
              "two\",\"pov\":\"Ben\",\"status\":\"First Draft\",\"synopsis\":\"A1 synopsis\",\"title\":\"Chapter "
              "One\"}");
    EXPECT_NE(printed.find("Could not find keyword with ID: 7\n"), std::string::npos) << printed;

    const Json::Value& untitled = rep["documents"][kUntitled]["properties"];
    EXPECT_EQ(untitled["title"].asString(), "Short one");
    EXPECT_EQ(untitled["status"].asString(), "");  // "-1" names no option
    EXPECT_FALSE(untitled.isMember("label"));
    EXPECT_FALSE(rep["documents"][kResearch]["properties"].isMember("status"));  // no MetaData
    EXPECT_EQ(rep["documents"][kFromContent]["label"].asString(), kContentText.substr(0, 75) + "...");
    EXPECT_EQ(rep["lastReadHash"].asString().size(), 88u);
}

TEST_F(ScrivenerReaderTest, DisplayTitles) {
    const std::string letters100(100, 'a');
    // A word that ends just past the limit is kept whole: all 78 letters stay because a space
    // follows them, whereas 100 letters without a space are cut at 75.
    const std::string letters78(78, 'b');
    // The two-byte character after these 74 letters takes bytes 75 and 76. A cut after byte 75
    // would split it, so the label ends in front of it.
    const std::string letters74(74, 'c');
    const struct {
        std::string title;
        // A synopsis gives its first sentence without the end mark, after leading blank lines are
        // skipped. "Hi." is too short to count as a sentence, so that case keeps the whole line.
        std::string synopsis;
        std::string content;  // the first paragraph of the item's text
        std::string expected;
    } cases[] = {
        {std::string(90, 'T'), "ignored", "", std::string(90, 'T')},  // a title is never shortened
        {"", "   \n\nShort one. Second sentence.", "", "Short one"},
        {"", "Hi. there are more words here without any end", "", "Hi. there are more words here without any end"},
        {"", "What is it? Something.", "", "What is it"},
        {"", "", letters100, std::string(75, 'a') + "..."},
        {"", "", letters78 + " and more words", letters78 + "..."},
        {"", "", letters74 + "\xC3\xA9" + "dddd", letters74 + "..."},  // the cut keeps characters whole
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const std::string uuid = FixtureUuid("AA");
        ScrivProject project(dir_.path());
        ScrivItem item{uuid, "Text", c.title, "", "", {}, {}, {}};
        if (!c.synopsis.empty()) item.synopsis = c.synopsis;
        if (!c.content.empty()) item.content = c.content;
        project.binder = {ScrivItem{FixtureUuid("D1"), "DraftFolder", "Draft", "", "", {}, {}, {item}}};
        // All cases share one folder and one UUID. Without this removal, a synopsis or text file
        // from the previous case would still be there and supply the title of the next.
        std::filesystem::remove_all(project.package());
        project.Write();
        // The function is asked directly first; below, the same project goes through the full
        // build, which has to arrive at the same label.
        EXPECT_EQ(displayTitle(c.title, c.synopsis, project.package(), uuid, "", false), c.expected)
            << c.synopsis << c.content;
        const Json::Value rep = buildProjectRepresentation(project.package(), nullptr);
        EXPECT_EQ(rep["documents"][uuid]["label"].asString(), c.expected);
    }
}

TEST_F(ScrivenerReaderTest, TheDigestFollowsWhatTheRepresentationShows) {
    const ScrivProject project = RichProject(dir_.path());
    const std::string first = buildProjectRepresentation(project.package(), nullptr)["lastReadHash"].asString();
    // The package folder and the project file inside it are two ways to name one project, so the
    // digest must not depend on which was passed.
    EXPECT_EQ(buildProjectRepresentation(project.scrivx(), nullptr)["lastReadHash"].asString(), first);
    // Only a side file changes here while the project file keeps its bytes, so a digest taken from
    // the project file alone would miss it.
    ScrivProject::Save(project.files("Data/" + kChapter + "/synopsis.txt"), "changed");
    EXPECT_NE(buildProjectRepresentation(project.package(), nullptr)["lastReadHash"].asString(), first);
}

TEST_F(ScrivenerReaderTest, LegacyShapeMatchesTheCurrentOne) {
    const ScrivProject project = RichProject(dir_.path());
    const Json::Value current = buildProjectRepresentation(project.package(), nullptr);
    // The legacy shape goes through its text form and a parse, so its serialisation is covered
    // too.
    const Json::Value legacy = ParseJson(readLegacyProjectRepresentation(project.package(), nullptr));
    for (const char* member : {"documents", "customFields", "customFieldsOrder", "narrativeFolderId"}) {
        EXPECT_EQ(legacy[member], current[member]) << member;
    }
    EXPECT_FALSE(legacy.isMember("documentSac"));
    EXPECT_FALSE(legacy.isMember("lastReadHash"));
    // The nesting of the tree is that of the flat table.
    std::function<void(const Json::Value&, const std::string&)> compare = [&](const Json::Value& nodes,
                                                                              const std::string& key) {
        const Json::Value& expected = current["documentSac"][key]["children"];
        // This returns from the lambda alone, which therefore has to be void. It keeps the loop
        // below from indexing past a shorter expected list, and the sibling branches are still
        // compared.
        ASSERT_EQ(nodes.size(), expected.size()) << key;
        for (Json::ArrayIndex i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i]["id"], expected[i]);
            compare(nodes[i]["children"], nodes[i]["id"].asString());
        }
    };
    compare(legacy["documentTree"]["children"], "treeRoot");
}

TEST_F(ScrivenerReaderTest, Version2ProjectsTakeSynopsesByNumericId) {
    const ScrivProject project = RichProject(dir_.path(), true);
    bool version2 = false;
    // The flag starts as false here, so true can only come from the build.
    const Json::Value rep = buildProjectRepresentation(project.package(), &version2);
    EXPECT_TRUE(version2);
    EXPECT_EQ(rep["documents"][kChapter]["properties"]["synopsis"].asString(), "A1 synopsis");
    // An untitled item's text is Files/Docs/<ID>.rtf in this format.
    EXPECT_EQ(rep["documents"][kFromContent]["label"].asString(), kContentText.substr(0, 75) + "...");
    EXPECT_EQ(rep["customFields"]["notes"]["type"].asString(), "syncFieldType_MULTITEXT");
    EXPECT_EQ(rep["customFields"]["notes"]["label"].asString(), "Notes");
}

TEST_F(ScrivenerReaderTest, NoReadableProjectGivesNothing) {
    ScrivProject old(dir_.path(), "Old");
    old.version = "1.4";
    old.Write();
    // One path does not exist, while the other project is there but has a version that is too old.
    // Both give an empty text, or a null value from the build.
    for (const std::string& path : {dir_.file("missing.scriv"), old.package()}) {
        bool version2 = false;
        EXPECT_EQ(readProjectRepresentation(path, &version2), "") << path;
        EXPECT_EQ(readLegacyProjectRepresentation(path, &version2), "") << path;
        EXPECT_TRUE(buildProjectRepresentation(path, &version2).isNull());
    }
}

TEST_F(ScrivenerReaderTest, BinderQueriesAndKeywordMaps) {
    ResultInfo result;
    auto document = TWLibrary::TWXmlDocument::LoadFromString(
        "<?xml version=\"1.0\"?><Root><Binder><BinderItem ID=\"3\" Type=\"Folder\"><Children>"
        "<BinderItem ID=\"12\"><Children><BinderItem ID=\"40\"/></Children></BinderItem>"
        "<BinderItem ID=\"x9\"/></Children></BinderItem><BinderItem ID=\"99999999999999999999\"/></Binder>"
        "<Plain><BinderItem Type=\"Text\"/></Plain>"
        "<Keywords><Keyword ID=\"3\"><Title>Same</Title><Children><Keyword ID=\"9\"><Title>Same</Title></Keyword>"
        "<Keyword ID=\"5\"><Title></Title></Keyword></Children></Keyword><Keyword ID=\"9\"><Title>Later</Title>"
        "</Keyword></Keywords></Root>",
        result);
    ASSERT_NE(document, nullptr);
    const TWXmlElement* root = document->GetRoot();
    // The highest number sits three levels down, so the search has to descend. "x9" is no number
    // and the twenty-digit ID exceeds 64 bits; neither may count or disturb the result.
    EXPECT_EQ(maxBinderItemId(root->FindChild("Binder")), 40);
    EXPECT_EQ(maxBinderItemId(root->FindChild("Plain")), 0);
    // No item in this binder has the type of a draft or trash folder, which yields an empty string
    // here and a null pointer below.
    EXPECT_EQ(narrativeFolderUuid(root->FindChild("Binder")), "");
    EXPECT_EQ(trashFolderItem(root->FindChild("Binder")), nullptr);

    KeywordMap forward;
    buildKeywordMap(root->FindChild("Keywords"), forward);
    EXPECT_EQ(forward, (KeywordMap{{3, "Same"}, {9, "Later"}}));  // the later keyword 9 wins; no empty title
    InverseKeywordMap inverse{{"Kept", 1}};
    buildInverseKeywordMap(root->FindChild("Keywords"), inverse);
    // Entries already in the map survive the call. The title "Same" belongs to keyword 3 and to
    // the nested 9, and it resolves to 3.
    EXPECT_EQ(inverse, (InverseKeywordMap{{"Kept", 1}, {"Same", 3}, {"Later", 9}}));
}

}  // namespace
