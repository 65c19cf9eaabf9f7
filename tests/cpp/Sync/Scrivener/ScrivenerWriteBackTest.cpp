// The edited representation written back into the project: round trips,
// keywords, settings, items, the binder tree, and the checks and order of
// writing that keep the user's project whole.
#include "Sync/Scrivener/ScrivenerWriteBack.h"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "ScrivenerTestProjects.h"
#include "Sync/Scrivener/ScrivenerReader.h"
#include "Util/StringUtils.h"
#include "Xml/TWXmlDocument.h"
#include "support/CapturedLog.h"
#include "support/TestSupport.h"

namespace {

using namespace scrivener;
using namespace ostrel::test;

// The check does not stop the test, because the ASSERT macros need a function returning void; the
// parser's message goes into the failure text instead. The returned document owns its elements, so
// it has to outlive every element pointer taken from it.
std::unique_ptr<TWLibrary::TWXmlDocument> LoadXml(const std::string& path) {
    ResultInfo result;
    auto document = TWLibrary::TWXmlDocument::LoadFromFile(path, result);
    EXPECT_NE(document, nullptr) << result.message;
    return document;
}

// Searches depth first and returns the first match, or null. The parent is the element that
// directly holds the items, the Binder or a Children element, and is not itself compared. kNoType,
// for example, is reached through the Children of kDraft and then those of kPartTwo.
TWXmlElement* FindItem(TWXmlElement* parent, const std::string& uuid) {
    for (TWXmlElement* item : parent->FindChildren("BinderItem")) {
        if (item->GetAttributeValue("UUID") == uuid) {
            return item;
        }
        // An item may have no Children element at all, so the descent has to test for it.
        if (TWXmlElement* children = item->FindChild("Children"); children != nullptr) {
            if (TWXmlElement* found = FindItem(children, uuid)) {
                return found;
            }
        }
    }
    return nullptr;
}

// The UUIDs directly below an item (of the Binder when uuid is empty).
std::vector<std::string> ChildUuids(const TWLibrary::TWXmlDocument& document, const std::string& uuid) {
    TWXmlElement* binder = document.GetRoot()->FindChild("Binder");
    TWXmlElement* parent = uuid.empty() ? binder : FindItem(binder, uuid);
    // Below an item the nested items sit one level deeper, in its Children element, while the
    // Binder holds them directly. An unknown item and one without Children both end up as an empty
    // list.
    if (parent != nullptr && !uuid.empty()) {
        parent = parent->FindChild("Children");
    }
    std::vector<std::string> uuids;
    if (parent != nullptr) {
        for (const TWXmlElement* item : parent->FindChildren("BinderItem")) {
            uuids.push_back(item->GetAttributeValue("UUID"));
        }
    }
    return uuids;
}

// Every path below folder, with its bytes for files.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    // The map sorts by path, so two snapshots can be compared although directory iteration has no
    // fixed order.
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Folders are entered with an empty value, so a folder that was created or removed shows
        // up as a difference too.
        found[entry.path().string()] = entry.is_regular_file() ? ReadWholeFile(entry.path().string()) : "";
    }
    return found;
}

// The tests share one cycle: write a project to disk, read it with Rep, edit the JSON, hand it to
// Update, then look at the returned result and at the files. Rep reads the disk anew on each call,
// so calling it after Update shows what was really saved.
class ScrivenerWriteBackTest : public testing::Test {
protected:
    // Sends the representation as text, the way a caller would, and returns the parsed answer. The
    // ignored argument is a comma-separated list of UUIDs, and changed names the item whose
    // modification time is to move. A refused write also returns an answer, so the tests check
    // "success" themselves.
    Json::Value Update(const ScrivProject& project, const Json::Value& rep, const std::string& ignored = "",
                       const std::string& changed = "", bool legacy = false) {
        const std::string text = JsonWrite(rep);
        // The narrative folder comes from the representation itself; the object is const, so a
        // missing member reads as an empty string and is not inserted.
        const std::string narrative = rep["narrativeFolderId"].asString();
        const std::string result = legacy
                                       ? updateLegacyRepresentation(project.package(), text, ignored, narrative, changed)
                                       : updateRepresentation(project.package(), text, ignored, narrative, changed);
        EXPECT_EQ(result.back(), '\n');
        return ParseJson(result);
    }
    static Json::Value Rep(const ScrivProject& project) { return buildProjectRepresentation(project.package(), nullptr); }
    // Replaces the child list of one key in the given order and creates the entry when there is
    // none. "super" is left as it was, so the tests that move items rely on the writer following
    // "children".
    static void SetChildren(Json::Value& rep, const std::string& key, const std::vector<std::string>& ids) {
        Json::Value list(Json::arrayValue);
        for (const std::string& id : ids) list.append(id);
        rep["documentSac"][key]["children"] = list;
    }

    TempDir dir_;
};

TEST_F(ScrivenerWriteBackTest, AnUnchangedRoundTripKeepsTheProjectAndItsFiles) {
    const ScrivProject project = RichProject(dir_.path());
    // These bytes have to be taken before the update, because they are what the backup must hold
    // afterwards.
    const std::string before = ReadWholeFile(project.scrivx());
    const std::string synopsis = project.files("Data/" + kChapter + "/synopsis.txt");
    // The inode tells a file that was left alone from one replaced by a new file with the same
    // bytes.
    struct stat old {};
    ASSERT_EQ(::stat(synopsis.c_str(), &old), 0);
    const Json::Value rep = Rep(project);

    const Json::Value result = Update(project, rep);
    ASSERT_TRUE(result["success"].asBool()) << result["error"].asString();
    EXPECT_FALSE(result.isMember("error"));
    EXPECT_EQ(ReadWholeFile(project.files("binder.autosave")), before);
    // No item was new to the project, so there is no local identifier to map.
    EXPECT_EQ(JsonWrite(result["localToExternalIds"]), "[]");
    // A status of "-1" (none) is read as "" and written as no status at all.
    Json::Value expected = rep;
    expected["documents"][kUntitled]["properties"].removeMember("status");
    Json::Value again = result["externalRep"];
    // The digest is left out of this comparison; the second round trip below is the one that has
    // to reproduce it.
    for (Json::Value* value : {&expected, &again}) value->removeMember("lastReadHash");
    EXPECT_EQ(again, expected);
    // From then on a round trip is a fixed point, "lastReadHash" included.
    const Json::Value second = Update(project, result["externalRep"]);
    EXPECT_EQ(second["externalRep"], result["externalRep"]);
    // The project file carries stamps such as ModID and Modified, which can differ between two
    // writes but have a fixed width. Sizes are therefore compared here, not bytes.
    EXPECT_EQ(ReadWholeFile(project.files("binder.autosave")).size(), ReadWholeFile(project.scrivx()).size());

    struct stat now {};
    ASSERT_EQ(::stat(synopsis.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino);  // unchanged bytes are not written again

    auto document = LoadXml(project.scrivx());
    TWXmlElement* root = document->GetRoot();
    // Attributes and sections that the representation does not show have to pass through the write
    // unchanged.
    EXPECT_EQ(root->GetAttributeValue("Extra"), "keep-me");
    EXPECT_EQ(root->GetAttributeValue("Creator"), "Ostrel Sendral 3");
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens, which makes 36 characters.
    EXPECT_EQ(root->GetAttributeValue("ModID").size(), 36u);
    EXPECT_NE(root->GetAttributeValue("ModID"), "00000000-0000-4000-8000-000000000000");
    EXPECT_TRUE(RegexSearch(root->GetAttributeValue("Modified"), "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"));
    EXPECT_EQ(root->FindChild("UnknownSection")->GetChildValue("Thing"), "kept verbatim");
    // The top-level item the representation cannot show ends in the trash, with nothing lost.
    EXPECT_EQ(ChildUuids(*document, ""), (std::vector<std::string>{kDraft, kResearch, kTrash}));
    EXPECT_EQ(ChildUuids(*document, kTrash), (std::vector<std::string>{kOldScene, kTopWithoutType}));
    // The keyword the project lacked is dropped from the item, the rest kept.
    const TWXmlElement* keywords = FindItem(root->FindChild("Binder"), kChapter)->FindChild("Keywords");
    // Of the chapter's three references, the one to the undefined keyword 7 goes. What remains is
    // 3 for "Alpha" and 10 for "Nested"; the count is asserted first because the next line indexes
    // the list.
    ASSERT_EQ(keywords->GetChildCount(), 2u);
    EXPECT_EQ(keywords->FindChildren("KeywordID")[1]->GetValue(), "10");
}

TEST_F(ScrivenerWriteBackTest, ChangedItemsNewItemsAndTheirSideFiles) {
    const ScrivProject project = RichProject(dir_.path());
    Json::Value rep = Rep(project);
    Json::Value& chapter = rep["documents"][kChapter];
    chapter["properties"]["title"] = "Chapter One, revised";
    chapter["properties"]["synopsis"] = "";  // removes the file
    chapter["properties"]["pov"] = "Anna";
    chapter["properties"]["notes"] = "";  // removes the value
    // A name that matches no option cannot be turned into an ID, so the item ends up without a
    // StatusID.
    chapter["properties"]["status"] = "No such status";
    chapter["properties"]["label"] = "Red";
    // This property has no definition among the custom fields, and it still has to be stored and
    // read back.
    chapter["properties"]["newField"] = "fresh";
    chapter["keywords"] = Json::Value(Json::arrayValue);
    rep["documents"][kUntitled]["properties"]["title"] = "Short one";  // its display title: Title stays empty

    Json::Value added(Json::objectValue);
    // The new document has no "title" property, so its label has to become the title, as the
    // result below shows.
    added["label"] = "Scene from the veradure";
    added["type"] = "Text";
    added["keywords"].append("Nested");
    added["properties"]["synopsis"] = "A new synopsis";
    added["properties"]["status"] = "To Do";
    rep["documents"]["local-1"] = added;
    // The new item is placed first, so the test also sees that its position in the tree is kept
    // and that it is not just appended.
    SetChildren(rep, kDraft, {"local-1", kChapter, kUntitled, kFromContent, kPartTwo});
    rep["documentSac"]["local-1"]["children"] = Json::Value(Json::arrayValue);

    // Only the chapter is named as changed, which is what separates the two Modified checks
    // further down.
    const Json::Value result = Update(project, rep, "", kChapter);
    ASSERT_TRUE(result["success"].asBool()) << result["error"].asString();
    // Exactly one pair may come back; the assertion also guards the indexing that follows.
    ASSERT_EQ(result["localToExternalIds"].size(), 1u);
    EXPECT_EQ(result["localToExternalIds"][0]["localId"].asString(), "local-1");
    const std::string created = result["localToExternalIds"][0]["externalId"].asString();
    EXPECT_TRUE(RegexSearch(created, "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")) << created;

    const Json::Value& again = result["externalRep"]["documents"];
    EXPECT_EQ(JsonWrite(again[created]["properties"]),
              "{\"status\":\"To Do\",\"synopsis\":\"A new synopsis\",\"title\":\"Scene from the veradure\"}");
    EXPECT_EQ(JsonWrite(again[created]["keywords"]), "[\"Nested\"]");
    // "notes" and "status" are gone, since an empty value and an unknown name both remove the
    // stored entry. The emptied synopsis still reads as an empty string although its file has been
    // deleted.
    EXPECT_EQ(JsonWrite(again[kChapter]["properties"]),
              "{\"done\":\"Yes\",\"due\":\"2024-04-01 10:00:00 +0000\",\"label\":\"Red\",\"newField\":\"fresh\","
              "\"pov\":\"Anna\",\"synopsis\":\"\",\"title\":\"Chapter One, revised\"}");
    EXPECT_EQ(JsonWrite(result["externalRep"]["documentSac"][kDraft]["children"][0]), "\"" + created + "\"");
    EXPECT_FALSE(FileExists(project.files("Data/" + kChapter + "/synopsis.txt")));
    // In this format a new item gets a folder of its own under Data, named after its UUID.
    EXPECT_TRUE(std::filesystem::is_directory(project.files("Data/" + created)));

    auto document = LoadXml(project.scrivx());
    TWXmlElement* binder = document->GetRoot()->FindChild("Binder");
    const TWXmlElement* item = FindItem(binder, created);
    EXPECT_EQ(item->GetAttributeValue("Type"), "Text");
    // Items of the current format are identified by UUID alone; the numeric ID belongs to version
    // 2 projects.
    EXPECT_FALSE(item->FindAttribute("ID"));
    EXPECT_EQ(item->FindChild("MetaData")->GetChildValue("IncludeInCompile"), "Yes");
    // The representation carries the status by name while the project stores the option's ID,
    // which is 1 for "To Do".
    EXPECT_EQ(item->FindChild("MetaData")->GetChildValue("StatusID"), "1");
    EXPECT_EQ(FindItem(binder, kUntitled)->GetChildValue("Title"), "");
    EXPECT_NE(FindItem(binder, kChapter)->GetAttributeValue("Modified"), "2024-03-05 14:07:09 +0100");
    // This item was not listed as changed, so it keeps its old time although the whole project
    // file was written again.
    EXPECT_EQ(FindItem(binder, kFromContent)->GetAttributeValue("Modified"), "2024-03-05 14:07:09 +0100");
    EXPECT_EQ(FindItem(binder, kChapter)->FindChild("MetaData")->FindChild("StatusID"), nullptr);
    // An emptied keyword list leaves the Keywords element in place without children.
    EXPECT_EQ(FindItem(binder, kChapter)->FindChild("Keywords")->GetChildCount(), 0u);
}

// A type sent for an existing item is honoured outside the narrative folder and disregarded inside
// it. A new item takes its type in either place, and a missing type leaves the stored one alone.
TEST_F(ScrivenerWriteBackTest, TypesFollowTheNarrativeFolderRule) {
    const ScrivProject project = RichProject(dir_.path());
    Json::Value rep = Rep(project);
    rep["documents"][kChapter]["type"] = "Folder";   // below the narrative folder: kept
    rep["documents"][kResearch]["type"] = "Folder";  // outside: written
    rep["documents"]["new"]["type"] = "Folder";      // new below the folder: written
    rep["documents"][kPartTwo].removeMember("type");  // no type: kept
    SetChildren(rep, kDraft, {kChapter, kUntitled, kFromContent, kPartTwo, "new"});
    ASSERT_TRUE(Update(project, rep)["success"].asBool());
    auto document = LoadXml(project.scrivx());
    TWXmlElement* binder = document->GetRoot()->FindChild("Binder");
    EXPECT_EQ(FindItem(binder, kChapter)->GetAttributeValue("Type"), "Text");
    EXPECT_EQ(FindItem(binder, kResearch)->GetAttributeValue("Type"), "Folder");
    EXPECT_EQ(FindItem(binder, kPartTwo)->GetAttributeValue("Type"), "Folder");
    // The new item's UUID is chosen during the write, so it is found here by its place at the end
    // of the draft.
    EXPECT_EQ(FindItem(binder, ChildUuids(*document, kDraft).back())->GetAttributeValue("Type"), "Folder");
}

TEST_F(ScrivenerWriteBackTest, KeywordsLabelsStatusesAndFieldDefinitions) {
    const ScrivProject project = RichProject(dir_.path());
    Json::Value rep = Rep(project);
    // "beta" is added before "Gamma" so that the order of numbering below cannot be mistaken for
    // the order of appending.
    rep["documents"][kResearch]["keywords"].append("beta");
    rep["documents"][kResearch]["keywords"].append("Gamma");
    rep["documents"][kResearch]["keywords"].append("Nested");

    Json::Value labels(Json::arrayValue);
    // The option is matched by its ID: the label text changes while the sent color is disregarded
    // in favour of the stored one.
    labels.append(ParseJson("{\"id\":\"1\",\"label\":\"Navy\",\"color\":\"0 0 0\"}"));  // renamed, keeps its Color
    labels.append(ParseJson("{\"id\":\"7\",\"label\":\"Green\",\"color\":\"\"}"));     // new, no Color
    rep["customFields"]["label"]["options"] = labels;                                   // "Red" is gone
    rep["customFields"].removeMember("status");                                         // statuses stay
    rep["customFields"]["due"]["type"] = "syncFieldType_TEXT";
    rep["customFields"]["extra"] = ParseJson(
        "{\"label\":\"Extra\",\"type\":\"syncFieldType_LIST\",\"options\":[{\"id\":\"1\",\"label\":\"One\"}]}");
    // The order list also decides which fields survive. "label" and "status" have settings
    // sections of their own, so three field definitions remain: extra, due and pov.
    rep["customFieldsOrder"] = ParseJson("[\"label\",\"status\",\"extra\",\"due\",\"pov\"]");  // done, notes dropped

    ASSERT_TRUE(Update(project, rep)["success"].asBool());
    auto document = LoadXml(project.scrivx());
    const TWXmlElement* root = document->GetRoot();

    std::vector<std::string> keywords;
    for (const TWXmlElement* keyword : root->FindChild("Keywords")->FindChildren("Keyword")) {
        keywords.push_back(keyword->GetAttributeValue("ID") + " " + keyword->GetChildValue("Title") + " " +
                           keyword->GetChildValue("Color"));
    }
    // New keywords are numbered on from 10 in byte order, where the capital "G" sorts before the
    // small "b", hence 11 for "Gamma" and 12 for "beta". "Nested" already exists below the top
    // level, so it gets no second entry.
    EXPECT_EQ(keywords, (std::vector<std::string>{"3 Alpha 0.5 0.5 0.5", "11 Gamma 0.5 0.5 0.5", "12 beta 0.5 0.5 0.5"}));

    std::vector<std::string> entries;
    for (const TWXmlElement* label : root->FindChild("LabelSettings")->FindChild("Labels")->FindChildren("Label")) {
        entries.push_back(label->GetAttributeValue("ID") + "=" + label->GetValue() + "/" +
                          (label->FindAttribute("Color") ? label->GetAttributeValue("Color") : "none"));
    }
    // The entry with ID -1 is kept although the representation did not list it; "Red" was left out
    // of the options and is gone.
    EXPECT_EQ(entries, (std::vector<std::string>{"-1=No Label/none", "1=Navy/0.2 0.2 0.9", "7=Green/none"}));
    // Removing the "status" field from the representation is not an order to empty the statuses,
    // so the project still has its three.
    EXPECT_EQ(root->FindChild("StatusSettings")->FindChild("StatusItems")->GetChildCount(), 3u);

    const std::vector<TWXmlElement*> fields = root->FindChild("CustomMetaDataSettings")->FindChildren("MetaDataField");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0]->GetAttributeValue("ID"), "extra");
    // The representation's type name is translated into the project's own word for it, here
    // "List".
    EXPECT_EQ(fields[0]->GetAttributeValue("Type"), "List");
    EXPECT_EQ(fields[0]->FindChild("ListOptions")->GetAttributeValue("None"), "None");
    EXPECT_EQ(fields[0]->FindChild("ListOptions")->GetChildValue("Option"), "One");
    EXPECT_EQ(fields[1]->GetAttributeValue("Type"), "Text");  // was a date: keeps Absolute and DateType
    EXPECT_EQ(fields[1]->GetAttributeValue("Wraps"), "No");
    EXPECT_EQ(fields[1]->GetAttributeValue("Absolute"), "Yes");
    EXPECT_EQ(fields[1]->GetAttributeValue("DateType"), "Medium+Time");
    EXPECT_EQ(fields[2]->GetChildValue("Title"), "POV");
}

TEST_F(ScrivenerWriteBackTest, Version2ProjectsNumberNewItemsAndKeepTheirLayout) {
    const ScrivProject project = RichProject(dir_.path(), true);
    Json::Value rep = Rep(project);
    // Two new items are needed to show that each gets its own number and that the numbers follow
    // the tree.
    for (const char* local : {"n1", "n2"}) {
        rep["documents"][local]["type"] = "Text";
        rep["documents"][local]["label"] = local;
        rep["documents"][local]["properties"]["synopsis"] = std::string("synopsis of ") + local;
    }
    SetChildren(rep, "treeRoot", {kDraft, kResearch, "n1", "n2"});
    rep["customFields"]["notes"]["label"] = "Notes, renamed";
    rep["customFields"]["notes"]["type"] = "syncFieldType_TEXT";

    const Json::Value result = Update(project, rep);
    ASSERT_TRUE(result["success"].asBool()) << result["error"].asString();
    auto document = LoadXml(project.scrivx());
    const TWXmlElement* binder = document->GetRoot()->FindChild("Binder");
    std::vector<std::string> ids;
    for (const Json::Value& pair : result["localToExternalIds"]) {
        // FindItem takes a pointer to a non-const element but only reads, so the cast does not
        // lead to a change.
        ids.push_back(FindItem(const_cast<TWXmlElement*>(binder), pair["externalId"].asString())->GetAttributeValue("ID"));
        // Version 2 keeps side files by number under Docs, so no folder named after the UUID may
        // appear under Data.
        EXPECT_FALSE(FileExists(project.files("Data/" + pair["externalId"].asString())));
    }
    // The numbers continue upwards in tree order, 41 for "n1" and 42 for "n2", and the synopsis
    // file below takes its name from that number.
    EXPECT_EQ(ids, (std::vector<std::string>{"41", "42"}));
    EXPECT_EQ(ReadWholeFile(project.files("Docs/42_synopsis.txt")), "synopsis of n2");
    const TWXmlElement* field = document->GetRoot()->FindChild("CustomMetaDataSettings")->FindChild("MetaDataField");
    // In this format the field's name is the text of the element itself, and plain text is told by
    // Wraps="No" without a Type attribute.
    EXPECT_EQ(field->GetValue(), "Notes, renamed");
    EXPECT_EQ(field->GetAttributeValue("Wraps"), "No");
    EXPECT_EQ(field->FindAttribute("Type"), nullptr);
}

// An ignored item is absent from the edited tree but must not be lost. One that stood first stays
// first, one that stood last stays last even after a new item, and one that stood between two
// siblings still stands between them when they are swapped.
TEST_F(ScrivenerWriteBackTest, IgnoredChildrenReturnToTheirPlaces) {
    const std::string a = FixtureUuid("0A"), b = FixtureUuid("0B"), c = FixtureUuid("0C");
    const struct {
        std::vector<std::string> former;
        std::string ignored;
        // The child list as the editor sends it, without the ignored items. In the last case it is
        // empty, and both ignored children keep their former order.
        std::vector<std::string> tree;
        std::vector<std::string> expected;
    } cases[] = {
        {{b, a, c}, b, {c, a}, {b, c, a}},
        {{a, b, c}, b, {c, a}, {c, b, a}},
        {{a, b}, b, {a, "new"}, {a, "new", b}},
        {{a, b}, a + "," + b, {}, {a, b}},
    };
    for (const auto& test : cases) {
        ScrivProject project(dir_.path());
        std::vector<ScrivItem> children;
        for (const std::string& uuid : test.former) children.push_back({uuid, "Text", "T", "", "", {}, {}, {}});
        // The trash folder belongs to the smallest usable project, because the writer refuses a
        // binder without one.
        project.binder = {ScrivItem{kDraft, "DraftFolder", "Draft", "", "", {}, {}, children},
                          ScrivItem{kTrash, "TrashFolder", "Trash", "", "", {}, {}, {}}};
        // The cases reuse one package path, so the files of the previous case have to go before
        // the next project is written.
        std::filesystem::remove_all(project.package());
        project.Write();
        Json::Value rep = Rep(project);
        SetChildren(rep, kDraft, test.tree);
        const Json::Value result = Update(project, rep, test.ignored);
        ASSERT_TRUE(result["success"].asBool()) << result["error"].asString();
        std::vector<std::string> expected = test.expected;
        for (std::string& id : expected) {
            // "new" stands for an item whose UUID is known only after the write, so it is replaced
            // by the one the result reports.
            if (id == "new") id = result["localToExternalIds"][0]["externalId"].asString();
        }
        // The loaded document is a temporary that lives to the end of this statement, which is
        // enough because ChildUuids copies the UUIDs out as strings.
        EXPECT_EQ(ChildUuids(*LoadXml(project.scrivx()), kDraft), expected) << test.ignored;
    }
}

TEST_F(ScrivenerWriteBackTest, LeftoversMoveIntoTheTrashAndNothingIsDeleted) {
    const ScrivProject project = RichProject(dir_.path());
    Json::Value rep = Rep(project);
    // The first mention takes the existing item. The second cannot share it, since UUIDs have to
    // be unique in the binder, so it becomes a new item.
    SetChildren(rep, "treeRoot", {kResearch, kResearch});  // listed twice: reused, then a new item
    SetChildren(rep, kResearch, {});
    // Ignoring protects an item below a parent that is still in the tree; for the draft at the top
    // level it makes no difference, and the draft goes to the trash.
    const Json::Value result = Update(project, rep, kDraft);  // ignored at the top: still moved
    ASSERT_TRUE(result["success"].asBool()) << result["error"].asString();
    ASSERT_EQ(result["localToExternalIds"].size(), 1u);
    auto document = LoadXml(project.scrivx());
    EXPECT_EQ(ChildUuids(*document, ""),
              (std::vector<std::string>{kResearch, result["localToExternalIds"][0]["externalId"].asString(), kTrash}));
    // After the trash's own content, the leftover roots in UUID order; their children stay inside them.
    EXPECT_EQ(ChildUuids(*document, kTrash), (std::vector<std::string>{kOldScene, kTopWithoutType, kDraft}));
    // The leftover moves as one piece, so its descendants stay below it and are not spread out in
    // the trash.
    EXPECT_EQ(ChildUuids(*document, kDraft), (std::vector<std::string>{kChapter, kUntitled, kFromContent, kPartTwo}));
    EXPECT_EQ(ChildUuids(*document, kPartTwo), (std::vector<std::string>{kNoType}));

    // A tree that names the trash folder gets a new item: the trash stays whole and last.
    Json::Value naming = Rep(project);
    // The project now has the state left by the first update. The item that update created is not
    // in this list, so it leaves the top level as well.
    SetChildren(naming, "treeRoot", {kTrash, kResearch});
    const Json::Value named = Update(project, naming);
    ASSERT_TRUE(named["success"].asBool()) << named["error"].asString();
    const std::string stand = named["localToExternalIds"][0]["externalId"].asString();
    EXPECT_EQ(ChildUuids(*LoadXml(project.scrivx()), ""), (std::vector<std::string>{stand, kResearch, kTrash}));

    // Without any tree everything outside the trash goes into it.
    Json::Value bare = Rep(project);
    // A missing tree is taken as an empty one and not as a request to leave the binder alone.
    bare.removeMember("documentSac");
    ASSERT_TRUE(Update(project, bare)["success"].asBool());
    EXPECT_EQ(ChildUuids(*LoadXml(project.scrivx()), ""), (std::vector<std::string>{kTrash}));
}

// Each case spoils one thing, in the representation or in the project file, and expects an exact
// message and an untouched disk. That holds only if all checks come before the first write, the
// backup included.
TEST_F(ScrivenerWriteBackTest, RefusedWritesChangeNothing) {
    ScrivProject base = RichProject(dir_.path());
    const Json::Value good = Rep(base);
    // Both helpers edit a copy of the good representation, so a case carries its own fault and
    // nothing from the cases before it.
    const auto withSac = [&](const std::string& key, const std::string& children) {
        Json::Value rep = good;
        rep["documentSac"][key]["children"] = ParseJson(children);
        return JsonWrite(rep);
    };
    const auto withMember = [&](const std::function<void(Json::Value&)>& change) {
        Json::Value rep = good;
        change(rep);
        return JsonWrite(rep);
    };
    const std::string project =
        "<?xml version=\"1.0\"?><ScrivenerProject Version=\"2.0\"><Binder>";
    const struct {
        std::string name;
        std::string xml;  // the project file, or "" for the rich project
        // The cases on the tree build loops of different length. "cycle" puts the draft below
        // kPartTwo, which is itself a child of the draft, "self" lists the chapter under itself,
        // and "root inside" hangs the tree's root below the chapter.
        std::string rep;
        std::string error;
    } cases[] = {
        {"not JSON", "", "{not json", "Internal error: Invalid JSON found in updateRepresentation"},
        {"not an object", "", "[1]", "The sync representation could not be written: the representation has the wrong type"},
        {"documents", "", withMember([](Json::Value& r) { r["documents"] = "x"; }),
         "The sync representation could not be written: \"documents\" has the wrong type"},
        {"keyword object", "", withMember([&](Json::Value& r) { r["documents"][kChapter]["keywords"][0] = ParseJson("{}"); }),
         "The sync representation could not be written: a document's keyword or property has the wrong type"},
        {"property array", "", withMember([&](Json::Value& r) { r["documents"][kChapter]["properties"]["pov"] = ParseJson("[]"); }),
         "The sync representation could not be written: a document's keyword or property has the wrong type"},
        {"options", "", withMember([](Json::Value& r) { r["customFields"]["label"]["options"] = "x"; }),
         "The sync representation could not be written: a custom field's \"options\" has the wrong type"},
        {"order", "", withMember([](Json::Value& r) { r["customFieldsOrder"] = ParseJson("{}"); }),
         "The sync representation could not be written: \"customFields\" or \"customFieldsOrder\" has the wrong type"},
        {"tree id", "", withSac(kDraft, "[true]"),
         "The sync representation could not be written: an identifier in \"documentSac\" has the wrong type"},
        {"cycle", "", withSac(kPartTwo, "[\"" + kDraft + "\"]"),
         "The sync representation could not be written: its tree holds an item inside itself"},
        {"self", "", withSac(kChapter, "[\"" + kChapter + "\"]"),
         "The sync representation could not be written: its tree holds an item inside itself"},
        {"root inside", "", withSac(kChapter, "[\"treeRoot\"]"),
         "The sync representation could not be written: its tree holds an item inside itself"},
        {"no trash", project + "<BinderItem UUID=\"A\" Type=\"DraftFolder\"/></Binder></ScrivenerProject>", "{}",
         "The Scrivener project could not be written: its binder has no trash folder"},
        {"no UUID", project + "<BinderItem Type=\"TrashFolder\" UUID=\"T\"><Children><BinderItem/></Children>"
                              "</BinderItem></Binder></ScrivenerProject>", "{}",
         "The Scrivener project could not be written: a binder item has no UUID"},
        {"duplicate", project + "<BinderItem UUID=\"A\" Type=\"Folder\"><Children><BinderItem UUID=\"A\"/></Children>"
                                "</BinderItem><BinderItem UUID=\"T\" Type=\"TrashFolder\"/></Binder></ScrivenerProject>",
         "{}", "The Scrivener project could not be written: two binder items share one UUID"},
        {"bad UTF-8", project + "<BinderItem UUID=\"T\" Type=\"TrashFolder\"><Title>\xC3\x28</Title></BinderItem>"
                                "</Binder></ScrivenerProject>", "{}", "XML Document contains invalid UTF8 characters"},
        {"too old", "<?xml version=\"1.0\"?><ScrivenerProject Version=\"1.4\"><Binder/></ScrivenerProject>", "{}",
         "Scrivener project is an unsupported earlier version"},
        {"not XML", "<?xml version=\"1.0\"?><ScrivenerProject", "{}", "XML Document could not be parsed correctly"},
    };
    for (const auto& test : cases) {
        // The package is rebuilt for each case, so a project file replaced by one case cannot
        // affect the next.
        std::filesystem::remove_all(base.package());
        base = RichProject(dir_.path());
        if (!test.xml.empty()) {
            ScrivProject::Save(base.scrivx(), test.xml);
        }
        // The snapshot covers the folder around the package too, so a stray file next to it would
        // be noticed, as would a backup or an empty folder inside it.
        const auto before = Snapshot(dir_.path());
        // The function is called directly because some of these texts are not a JSON object, which
        // the Update helper could not pass on.
        const Json::Value result =
            ParseJson(updateRepresentation(base.package(), test.rep, "", kDraft, ""));
        EXPECT_FALSE(result["success"].asBool()) << test.name;
        EXPECT_EQ(result["error"].asString(), test.error) << test.name;
        EXPECT_FALSE(result.isMember("externalRep")) << test.name;
        EXPECT_EQ(Snapshot(dir_.path()), before) << test.name;
    }
    // Both the project and the representation are bad here. The error names the project, which
    // shows that it is looked for before the JSON is parsed.
    const Json::Value missing = ParseJson(updateRepresentation(dir_.file("none.scriv"), "{not json", "", "", ""));
    EXPECT_EQ(missing["error"].asString(), "Scrivener project does not contain a scrivx file");
}

TEST_F(ScrivenerWriteBackTest, HostileUuidsWriteNothingOutsideThePackage) {
    ScrivProject project(dir_.path());
    // Joined to the Data folder, these UUIDs would lead out of it, so they must not be used as
    // folder names.
    project.binder = {ScrivItem{"../../x", "DraftFolder", "Draft", "", "", {}, {}, {}},
                      ScrivItem{"../escape", "TrashFolder", "Trash", "", "", {}, {}, {}}};
    project.Write();
    const std::string outsidePackage = dir_.path();
    // With the Data folder removed beforehand, its absence at the end proves that the write
    // created nothing there.
    std::filesystem::remove_all(project.package() + "/Files/Data");
    Json::Value rep = Rep(project);
    // The reader still shows the item under its odd UUID, so the decision to skip the file is left
    // to the write.
    ASSERT_TRUE(rep["documents"].isMember("../../x"));
    rep["documents"]["../../x"]["properties"]["synopsis"] = "hostile";
    CapturedLog log;
    const Json::Value result = Update(project, rep);
    const std::string printed = log.text();
    // The write as a whole goes through; the synopsis is left out with a message in the log.
    EXPECT_TRUE(result["success"].asBool()) << result["error"].asString();
    EXPECT_NE(printed.find("skipped the synopsis"), std::string::npos);
    for (const auto& [path, bytes] : Snapshot(outsidePackage)) {
        // Searching backwards from position 0 can match only at the start, so this tests whether
        // the path begins with the package path.
        EXPECT_EQ(path.rfind(project.package(), 0), 0u) << path;  // everything lies in the package
    }
    EXPECT_FALSE(FileExists(project.files("Data")));
}

TEST_F(ScrivenerWriteBackTest, SideFilesWaitForAGoodSave) {
    const ScrivProject project = RichProject(dir_.path());
    const std::string before = ReadWholeFile(project.scrivx());
    Json::Value rep = Rep(project);
    rep["documents"][kChapter]["properties"]["synopsis"] = "new synopsis";
    // These 4096 letters push the new project file past the limit below, which allows 1024 bytes
    // more than the old file.
    rep["documents"][kChapter]["properties"]["title"] = std::string(4096, 'L');  // the new file is larger
    const std::string text = JsonWrite(rep);
    // The backup (as large as the old file) fits the limit, the new project file does not.
    const ChildOutcome outcome = RunWithFileSizeLimit(before.size() + 1024, [&] {
        const Json::Value result = ParseJson(updateRepresentation(project.package(), text, "", kDraft, ""));
        // The verdict is handed back as a single bool and checked outside, next to the state of
        // the files.
        return !result["success"].asBool() &&
               result["error"].asString() == "Could not open file for writing: " + project.scrivx();
    });
    ASSERT_TRUE(outcome.exited);
    EXPECT_TRUE(outcome.answer);
    EXPECT_EQ(ReadWholeFile(project.scrivx()), before);
    // The backup was made before the save failed, so it holds the same bytes as the untouched
    // project file.
    EXPECT_EQ(ReadWholeFile(project.files("binder.autosave")), before);
    // Side files come last: a synopsis written before the failed save would no longer match the
    // project.
    EXPECT_EQ(ReadWholeFile(project.files("Data/" + kChapter + "/synopsis.txt")), "A1 synopsis");

    // A backup that cannot be made stops the write before the project file.
    std::filesystem::remove(project.files("binder.autosave"));
    // A folder with something in it now occupies the backup's name, so no file can take that
    // place.
    std::filesystem::create_directories(project.files("binder.autosave/held"));
    const Json::Value refused = Update(project, rep);
    EXPECT_EQ(refused["error"].asString(),
              "The Scrivener project could not be written: its previous version could not be kept as "
              "Files/binder.autosave");
    EXPECT_EQ(ReadWholeFile(project.scrivx()), before);
}

TEST_F(ScrivenerWriteBackTest, ASynopsisThatIsNotUtf8IsShownRepairedAndKeptUntilChanged) {
    const ScrivProject project = RichProject(dir_.path());
    const std::string synopsis = project.files("Data/" + kChapter + "/synopsis.txt");
    // The byte E9 is an accented letter in Latin-1 but not valid UTF-8 on its own, so the reader
    // shows the replacement character U+FFFD, the bytes EF BF BD.
    ScrivProject::Save(synopsis, "caf\xE9 au lait");
    Json::Value rep = Rep(project);
    EXPECT_EQ(rep["documents"][kChapter]["properties"]["synopsis"].asString(), "caf\xEF\xBF\xBD au lait");
    ASSERT_TRUE(Update(project, rep)["success"].asBool());
    // The text sent back equals the repaired one that was shown, so it does not count as an edit
    // and the original byte stays on disk.
    EXPECT_EQ(ReadWholeFile(synopsis), "caf\xE9 au lait");
    rep["documents"][kChapter]["properties"]["synopsis"] = "caf\xC3\xA9 au lait";
    ASSERT_TRUE(Update(project, rep)["success"].asBool());
    // A text that differs from the one shown is a real edit and replaces the file, this time as
    // valid UTF-8.
    EXPECT_EQ(ReadWholeFile(synopsis), "caf\xC3\xA9 au lait");
}

TEST_F(ScrivenerWriteBackTest, TextsLoseWhatXmlCannotCarry) {
    const ScrivProject project = RichProject(dir_.path());
    Json::Value rep = Rep(project);
    // XML 1.0 allows tab, line feed and carriage return but no other control character below 0x20.
    // The bell and the vertical tab therefore disappear, and the tab stays.
    rep["documents"][kChapter]["properties"]["title"] = "Bell\x07 and\x0B tab\tend";
    rep["documents"][kChapter]["properties"]["notes"] = std::string("nul\x01 too");
    ASSERT_TRUE(Update(project, rep)["success"].asBool());
    const std::string saved = ReadWholeFile(project.scrivx());
    // The length is passed so that exactly these three bytes form the search set.
    EXPECT_EQ(saved.find_first_of(std::string("\x01\x07\x0B", 3)), std::string::npos);
    EXPECT_EQ(Rep(project)["documents"][kChapter]["properties"]["title"].asString(), "Bell and tab\tend");
}

TEST_F(ScrivenerWriteBackTest, AProjectFileOutsideAPackageIsWrittenWithoutRepresentation) {
    const ScrivProject project = RichProject(dir_.path());
    const std::string plain = dir_.file("loose/Novel.scrivx");
    std::filesystem::create_directories(dir_.file("loose"));
    // Only the project file is copied, so the new place has no package folder and no side files
    // around it.
    std::filesystem::copy_file(project.scrivx(), plain);
    const Json::Value rep = Rep(project);
    const Json::Value result = ParseJson(updateRepresentation(plain, JsonWrite(rep), "", kDraft, ""));
    EXPECT_TRUE(result["success"].asBool());
    // Success without a representation is the intended answer here: the file is saved, but there
    // is no package to read back.
    EXPECT_TRUE(result["externalRep"].isNull());
    // The backup still goes into a Files folder beside the project file, which the write has to
    // create.
    EXPECT_TRUE(FileExists(dir_.file("loose/Files/binder.autosave")));
}

TEST_F(ScrivenerWriteBackTest, LegacyRoundTripWithANewItem) {
    const ScrivProject project = RichProject(dir_.path());
    Json::Value rep = buildLegacyProjectRepresentation(project.package(), nullptr);
    Json::Value node(Json::objectValue);
    // The tree holds the number 17 while the documents are keyed by the string "17". The writer
    // has to treat both as one identifier, and it reports the string form as the local one.
    node["id"] = 17;  // an integer identifier
    rep["documentTree"]["children"].append(node);
    rep["documents"]["17"]["type"] = "Text";
    rep["documents"]["17"]["label"] = "From the old editor";
    const Json::Value result = Update(project, rep, "", "", true);
    ASSERT_TRUE(result["success"].asBool()) << result["error"].asString();
    EXPECT_EQ(result["localToExternalIds"][0]["localId"].asString(), "17");
    const Json::Value& again = result["externalRep"];
    EXPECT_FALSE(again.isMember("lastReadHash"));
    // The draft and the research folder were there before, so the appended node is the third; the
    // count is asserted because the next line takes index 2.
    ASSERT_EQ(again["documentTree"]["children"].size(), 3u);
    const std::string created = again["documentTree"]["children"][2]["id"].asString();
    EXPECT_EQ(again["documents"][created]["label"].asString(), "From the old editor");
    // The draft's whole subtree is compared, so adding an item at the top may not disturb the
    // nesting below it.
    EXPECT_EQ(again["documentTree"]["children"][0], rep["documentTree"]["children"][0]);
}

}  // namespace
