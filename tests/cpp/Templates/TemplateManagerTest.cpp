/*
 * Runs the template manager against a real folder on disk and checks what it stores, lists, hands
 * out and refuses. Every test gets a temporary root with a templates folder inside it; files
 * beside that folder act as import sources, export targets or bystanders that must stay unchanged.
 * Where start-up itself is under test, files are planted first, because constructing the manager
 * loads or rebuilds index.json. Results are read both through the manager and straight from disk,
 * since it answers some questions from memory and others from the file.
 */
#include "Templates/TemplateManager.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Util/JsonUtils.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// The 7 members are the four details compared here plus label, name and id, which the caller
// checks. A stray member copied from a template, such as "other" in the Mine file, would raise the
// count and fail.
void ExpectDetails(const Json::Value& entry, const char* category, const char* icon, const char* creator,
                   const char* description) {
    EXPECT_EQ(entry.size(), 7u);
    EXPECT_EQ(JsonGetString(entry, "category"), category);
    EXPECT_EQ(JsonGetString(entry, "icon"), icon);
    EXPECT_EQ(JsonGetString(entry, "creator"), creator);
    // The fallback text tells an absent description from an empty one, which is what the callers
    // expect.
    EXPECT_EQ(JsonGetString(entry, "description", "missing"), description);
}

class TemplateManagerTest : public testing::Test {
protected:
    // The manager is left to each test, so that files can be planted before its constructor runs.
    TemplateManagerTest() : folder_(root_.file("Templates")) { mkdir(folder_.c_str(), 0755); }

    std::string TemplateFile(const std::string& name) const { return folder_ + "/" + name + ".ostrelTpl"; }
    // Writes past the manager, so a running one is not told; the file gets its entry when a
    // manager constructed later rebuilds the index.
    void WriteTemplate(const std::string& name, const std::string& text) const {
        WriteWholeFile(TemplateFile(name), text);
    }
    // Text that does not parse becomes a null value, which has size 0 and iterates as empty.
    // LabelsOnDisk then answers an empty list.
    Json::Value IndexOnDisk() const {
        std::optional<Json::Value> index = JsonParse(ReadWholeFile(folder_ + "/index.json"));
        return index ? *index : Json::Value();
    }
    // The "label" of each entry on disk, in order.
    std::vector<std::string> LabelsOnDisk() const {
        std::vector<std::string> labels;
        // The range expression keeps the returned temporary alive for the whole loop. Looping over
        // a reference obtained from that temporary would not have this protection before C++23.
        for (const Json::Value& entry : IndexOnDisk()) labels.push_back(JsonGetString(entry, "label"));
        return labels;
    }

    // Must stay declared before folder_: members are initialised in declaration order, and folder_
    // takes its path from root_.
    TempDir root_;
    std::string folder_;
};

// Construction alone writes the index, and the comparison is exact, so the final newline belongs
// to the expected text.
TEST_F(TemplateManagerTest, FirstStartWithAnEmptyFolderWritesAnEmptyIndex) {
    TemplateManager manager(folder_);
    EXPECT_EQ(ReadWholeFile(folder_ + "/index.json"), "[]\n");
    EXPECT_EQ(manager.TemplatesIndexJson(), "[]\n");
    EXPECT_FALSE(manager.TemplateWithNameExists("anything"));
}

TEST_F(TemplateManagerTest, RebuildsTheIndexFromTheTemplateFilesWithDefaultsAndDetails) {
    // Plain has no details at all, Mine has one known and one unknown member, and Odd has members
    // of the wrong kinds. Together they cover each way a default is kept or replaced.
    WriteTemplate("Plain", R"({"events": []})");
    WriteTemplate("Mine", R"({"templateDetails": {"creator": "Ada", "other": 1}})");
    WriteTemplate("Odd", R"({"templateDetails": {"icon": 7, "category": ["x"], "description": {"a": 1}}})");
    WriteTemplate("Broken", "{ not json");
    WriteWholeFile(folder_ + "/notes.txt", "{}");
    TemplateManager manager(folder_);

    Json::Value index = IndexOnDisk();
    ASSERT_TRUE(index.isArray());
    ASSERT_EQ(index.size(), 3u);  // the broken file and the other extension are left out
    // Entries are matched by label because a folder listing has no guaranteed order.
    for (const Json::Value& entry : index) {
        const std::string name = JsonGetString(entry, "label");
        SCOPED_TRACE(name);
        EXPECT_EQ(JsonGetString(entry, "name"), name);
        EXPECT_EQ(JsonGetString(entry, "id"), name);
        if (name == "Plain") {
            ExpectDetails(entry, "custom", "custom", "Anonymous", "");
        } else if (name == "Mine") {
            ExpectDetails(entry, "custom", "custom", "Ada", "");
        } else {
            EXPECT_EQ(name, "Odd");
            // A number is taken as text; an array or object keeps the default.
            ExpectDetails(entry, "custom", "7", "Anonymous", "");
        }
    }
    EXPECT_TRUE(manager.TemplateWithNameExists("Mine"));
    EXPECT_FALSE(manager.TemplateWithNameExists("Broken"));
    EXPECT_TRUE(FileExists(TemplateFile("Broken")));  // its file stays
}

TEST_F(TemplateManagerTest, SavingReplacesTheFileAndMovesItsEntryToTheEnd) {
    TemplateManager manager(folder_);
    ASSERT_TRUE(manager.SaveTemplateForName("A", R"({"v": 1})"));
    ASSERT_TRUE(manager.SaveTemplateForName("B", R"({"v": 2})"));
    EXPECT_EQ(LabelsOnDisk(), (std::vector<std::string>{"A", "B"}));

    ASSERT_TRUE(manager.SaveTemplateForName("A", R"({"v": 3, "templateDetails": {"creator": "Bo"}})"));
    EXPECT_EQ(LabelsOnDisk(), (std::vector<std::string>{"B", "A"}));
    // Position 1 is A after its move to the end. Its creator shows that the entry was made anew
    // from the saved text.
    EXPECT_EQ(JsonGetString(IndexOnDisk()[1], "creator"), "Bo");
    EXPECT_EQ(manager.TemplateForName("A"), R"({"v": 3, "templateDetails": {"creator": "Bo"}})");
    EXPECT_EQ(manager.TemplateForName("missing"), "");

    // A text that does not parse is stored but not indexed, on disk as in memory.
    ASSERT_TRUE(manager.SaveTemplateForName("B", "not json"));
    EXPECT_EQ(LabelsOnDisk(), (std::vector<std::string>{"A"}));
    EXPECT_FALSE(manager.TemplateWithNameExists("B"));
    EXPECT_EQ(manager.TemplateForName("B"), "not json");
}

TEST_F(TemplateManagerTest, ImportsUnderTheBaseNameButNeverOverAnExistingTemplate) {
    TemplateManager manager(folder_);
    ASSERT_TRUE(manager.SaveTemplateForName("Kept", R"({"v": "old"})"));
    WriteWholeFile(root_.file("Kept.ostrelTpl"), R"({"v": "new"})");
    WriteWholeFile(root_.file("Fresh.ostrelTpl"), R"({"templateDetails": {"icon": "star"}})");
    // The whole text is kept so that a refused import can be shown to leave the index byte for
    // byte as it was.
    const std::string indexBefore = ReadWholeFile(folder_ + "/index.json");

    EXPECT_FALSE(manager.ImportTemplateFromPath(root_.file("Kept.ostrelTpl")));
    EXPECT_EQ(manager.TemplateForName("Kept"), R"({"v": "old"})");
    EXPECT_EQ(ReadWholeFile(folder_ + "/index.json"), indexBefore);
    // A source that cannot be read must not leave an empty template behind in the folder.
    EXPECT_FALSE(manager.ImportTemplateFromPath(root_.file("missing.ostrelTpl")));
    EXPECT_FALSE(FileExists(TemplateFile("missing")));

    ASSERT_TRUE(manager.ImportTemplateFromPath(root_.file("Fresh.ostrelTpl")));
    EXPECT_EQ(LabelsOnDisk(), (std::vector<std::string>{"Kept", "Fresh"}));
    EXPECT_EQ(JsonGetString(IndexOnDisk()[1], "icon"), "star");
    EXPECT_TRUE(FileExists(root_.file("Fresh.ostrelTpl")));  // the source stays
}

TEST_F(TemplateManagerTest, DeletingRemovesTheEntryEvenWithoutAFile) {
    TemplateManager manager(folder_);
    ASSERT_TRUE(manager.SaveTemplateForName("Gone", "{}"));
    ASSERT_TRUE(manager.SaveTemplateForName("Stays", "{}"));
    // The file goes behind the manager's back, so its entry is still there when the delete is
    // asked for.
    ASSERT_EQ(::unlink(TemplateFile("Gone").c_str()), 0);

    // False here reports that no file was removed, not that nothing changed: the entry is gone
    // from disk and memory all the same.
    EXPECT_FALSE(manager.DeleteTemplateWithName("Gone"));
    EXPECT_EQ(LabelsOnDisk(), (std::vector<std::string>{"Stays"}));
    EXPECT_FALSE(manager.TemplateWithNameExists("Gone"));

    EXPECT_TRUE(manager.DeleteTemplateWithName("Stays"));
    EXPECT_FALSE(FileExists(TemplateFile("Stays")));
    EXPECT_EQ(ReadWholeFile(folder_ + "/index.json"), "[]\n");
}

TEST_F(TemplateManagerTest, ExportReplacesTheChosenFile) {
    TemplateManager manager(folder_);
    ASSERT_TRUE(manager.SaveTemplateForName("Out", R"({"v": 1})"));
    // The old content has 12 bytes and the exported text 8, so writing over it without truncating
    // would leave a tail and fail the comparison.
    WriteWholeFile(root_.file("chosen.ostrelTpl"), "older export");
    EXPECT_TRUE(manager.ExportTemplateWithName("Out", root_.file("chosen.ostrelTpl")));
    EXPECT_EQ(ReadWholeFile(root_.file("chosen.ostrelTpl")), R"({"v": 1})");
    EXPECT_FALSE(manager.ExportTemplateWithName("none", root_.file("other.ostrelTpl")));
    EXPECT_FALSE(FileExists(root_.file("other.ostrelTpl")));
}

TEST_F(TemplateManagerTest, TheIndexTextComesFromDiskWhileLookupsUseMemory) {
    TemplateManager manager(folder_);
    ASSERT_TRUE(manager.SaveTemplateForName("Known", "{}"));
    // Written without the newline the manager itself adds, so the answer "[]" can only be the
    // file's own text, not one made from memory.
    WriteWholeFile(folder_ + "/index.json", "[]");
    EXPECT_EQ(manager.TemplatesIndexJson(), "[]");
    EXPECT_TRUE(manager.TemplateWithNameExists("Known"));
    ASSERT_EQ(::unlink((folder_ + "/index.json").c_str()), 0);
    // A missing index gives empty text; it is not written again from memory on this call.
    EXPECT_EQ(manager.TemplatesIndexJson(), "");
}

TEST_F(TemplateManagerTest, ADamagedIndexIsRebuiltFromTheTemplateFiles) {
    // The first text is cut off, the other two hold an object and a number where an array is
    // needed. The label "x" must not survive the rebuild.
    for (const std::string damaged : {"[{\"label\": ", "{\"label\": \"x\"}", "7"}) {
        SCOPED_TRACE(damaged);
        WriteTemplate("Real", "{}");
        WriteWholeFile(folder_ + "/index.json", damaged);
        TemplateManager manager(folder_);
        EXPECT_EQ(LabelsOnDisk(), (std::vector<std::string>{"Real"}));
        EXPECT_TRUE(manager.TemplateWithNameExists("Real"));
    }
}

TEST_F(TemplateManagerTest, EntriesOfUnexpectedKindsAreCarriedWithoutHarm) {
    // No template file exists here, so Real is known from the index alone: an index that parses as
    // an array is loaded without comparing it with the folder.
    WriteWholeFile(folder_ + "/index.json", R"([3, "text", {"label": 5}, {"label": "Real"}, null])");
    TemplateManager manager(folder_);
    EXPECT_TRUE(manager.TemplateWithNameExists("Real"));
    // A numeric label does not match its text form, unlike a numeric icon, which the rebuild turns
    // into text.
    EXPECT_FALSE(manager.TemplateWithNameExists("5"));
    ASSERT_TRUE(manager.SaveTemplateForName("New", "{}"));
    // Five entries were loaded and one was added, so the odd ones are written back, not dropped.
    EXPECT_EQ(IndexOnDisk().size(), 6u);
    EXPECT_TRUE(manager.DeleteTemplateWithName("New"));
    EXPECT_TRUE(manager.TemplateWithNameExists("Real"));
}

TEST_F(TemplateManagerTest, NamesThatAreNoSinglePathComponentAreRefused) {
    // Files beside and above the folder that a traversing name would reach.
    WriteWholeFile(root_.file("victim.ostrelTpl"), "precious");
    // The explicit length keeps the zero byte; without it the string would end there and become
    // "a", an acceptable name.
    const std::string nul("a\0b", 3);
    TemplateManager manager(folder_);
    const std::string indexBefore = ReadWholeFile(folder_ + "/index.json");
    // From the templates folder, "../victim" would resolve to the victim file written above. The
    // backslash form is refused too, although Linux treats that character as an ordinary part of a
    // name.
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../victim"),
                                    std::string("a/b"), std::string("..\\victim"), nul}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(manager.SaveTemplateForName(name, "{}"));
        EXPECT_EQ(manager.TemplateForName(name), "");
        EXPECT_FALSE(manager.DeleteTemplateWithName(name));
        EXPECT_FALSE(manager.ExportTemplateWithName(name, root_.file("export.ostrelTpl")));
    }
    EXPECT_FALSE(manager.ImportTemplateFromPath(root_.file(".ostrelTpl")));
    EXPECT_EQ(ReadWholeFile(root_.file("victim.ostrelTpl")), "precious");
    EXPECT_FALSE(FileExists(root_.file("export.ostrelTpl")));
    EXPECT_TRUE(FileExists(folder_));
    EXPECT_EQ(ReadWholeFile(folder_ + "/index.json"), indexBefore);
}

// Links planted in the templates folder, to files that are no templates:
// none is listed, read, handed out or exported; one in the index's place is
// replaced, and the files behind them stay as they are.
TEST_F(TemplateManagerTest, LinksInTheFolderAreNeverFollowed) {
    WriteWholeFile(root_.file("secret"), R"({"templateDetails": {"creator": "not a template"}})");
    // The target is a valid array, so reading through the link would list Planted. Only the
    // refusal to follow it leads to the rebuild that finds Real.
    WriteWholeFile(root_.file("index.json"), R"([{"label": "Planted"}])");
    ASSERT_EQ(::symlink(root_.file("secret").c_str(), TemplateFile("Planted").c_str()), 0);
    ASSERT_EQ(::symlink(root_.file("index.json").c_str(), (folder_ + "/index.json").c_str()), 0);
    WriteTemplate("Real", "{}");

    TemplateManager manager(folder_);
    EXPECT_EQ(LabelsOnDisk(), std::vector<std::string>{"Real"});
    EXPECT_FALSE(manager.TemplateWithNameExists("Planted"));
    EXPECT_EQ(manager.TemplateForName("Planted"), "");
    EXPECT_FALSE(manager.ExportTemplateWithName("Planted", root_.file("export.ostrelTpl")));
    EXPECT_FALSE(FileExists(root_.file("export.ostrelTpl")));
    EXPECT_EQ(manager.TemplatesIndexJson(), ReadWholeFile(folder_ + "/index.json"));
    // Writing the new index through the link would have changed this file. With Real listed in the
    // folder's index and this text intact, the link must have been replaced.
    EXPECT_EQ(ReadWholeFile(root_.file("index.json")), R"([{"label": "Planted"}])");
    EXPECT_EQ(ReadWholeFile(root_.file("secret")), R"({"templateDetails": {"creator": "not a template"}})");
}

}  // namespace
