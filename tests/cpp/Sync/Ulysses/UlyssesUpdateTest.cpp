// Updates: an edited representation becomes ordered Ulysses commands, the
// simulated library changes accordingly, and reading it again gives back
// what was edited.
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpp/Sync/Ulysses/UlyssesFixture.h"
#include "support/CapturedLog.h"

namespace ostrel::test {
namespace {

// Edits of a representation in the current shape.
struct Rep {
    // Two maps keyed by item id: documentSac holds the tree as children and super, documents holds
    // type, label, keywords and properties. An edit that adds an item has to fill both.
    Json::Value value;

    // Indexing a non-const Json::Value creates missing members, so even asking for the children of
    // an unknown id adds an entry for it to documentSac.
    Json::Value& children(const std::string& id) { return value["documentSac"][id]["children"]; }
    std::vector<std::string> childIds(const std::string& id) {
        std::vector<std::string> ids;
        for (const Json::Value& child : children(id)) ids.push_back(child.asString());
        return ids;
    }
    // Replaces the whole list and points super of each listed child at the new parent. A child
    // that drops out of the list keeps its old super until it is put somewhere else.
    void setChildren(const std::string& id, const std::vector<std::string>& ids) {
        Json::Value list(Json::arrayValue);
        for (const std::string& child : ids) list.append(child);
        children(id) = list;
        for (const std::string& child : ids) value["documentSac"][child]["super"] = id;
    }
    // A position past the end is cut to the end. The id is not taken out of a former parent, so a
    // move is a remove followed by an insert.
    void insert(const std::string& parent, std::size_t at, const std::string& id) {
        std::vector<std::string> ids = childIds(parent);
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(at, ids.size())), id);
        setChildren(parent, ids);
        // A new item gets an empty list, whereas a moved group keeps the children it has.
        if (!value["documentSac"][id].isMember("children")) children(id) = Json::Value(Json::arrayValue);
    }
    // Takes the id out of the parent's list and nothing more: its entries in documentSac and
    // documents stay, and a removed group still lists its own children.
    void remove(const std::string& parent, const std::string& id) {
        std::vector<std::string> ids = childIds(parent);
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        setChildren(parent, ids);
    }
    Json::Value& document(const std::string& id) { return value["documents"][id]; }
    void addDocument(const std::string& id, const std::string& type, const std::string& label) {
        Json::Value& doc = document(id);
        doc["id"] = id;
        doc["type"] = type;
        doc["label"] = label;
        doc["properties"] = Json::Value(Json::objectValue);
    }
    std::string text() const { return JsonWriteCompact(value); }
};

// Two synced roots: M holds the sheets a and b and the group P with sheet c, and X holds the sheet
// d. The tests write these short ids directly in edits and expected commands.
class UlyssesUpdateTest : public UlyssesTest {
protected:
    void SetUp() override {
        UlyssesTest::SetUp();
        const std::string icloud = peer.addGroup("", "iCloud");
        novel = peer.addGroup(icloud, "Novel", "M");
        // "a remark" has no colon and so is no property, but it takes up note index 1. Mood
        // therefore sits at index 2, which the expected update-note command relies on.
        a = peer.addSheet(novel, "Opening", {"Status: Done", "a remark", "Mood: calm"}, {"b", "c"}, "a");
        b = peer.addSheet(novel, "Middle", {}, {}, "b");
        part = peer.addGroup(novel, "Part", "P");
        c = peer.addSheet(part, "Inner", {}, {}, "c");
        other = peer.addGroup(icloud, "Other", "X");
        d = peer.addSheet(other, "Elsewhere", {}, {}, "d");
        // The library and the credential store hold the same token, so an update starts without
        // asking for authorisation.
        peer.setToken("tok");
        credentials->store("UlyssesAuthorizationToken", "tok");
        roots = novel + "," + other;
    }
    void destroyEngines() override { engine.reset(); }

    template <class Engine = OVUlyssesManager>
    Rep read() {
        // An engine that already exists is kept, whatever the template argument says, together
        // with what it remembers from earlier reads. A test that needs a blank one replaces engine
        // first.
        if (!engine) engine = std::make_unique<Engine>();
        std::optional<std::string> text;
        engine->SetManuscriptTreeHandler([&text](const std::string& t) { text = t; });
        engine->RequestManuscriptTreeUpdate(roots);
        pump();
        // The handler holds a reference to the local text, so it must be gone before this method
        // returns.
        engine->SetManuscriptTreeHandler({});
        EXPECT_TRUE(text.has_value());
        return Rep{Parse(text.value_or("null"))};
    }
    // Runs an update to its end; the result as JSON.
    Json::Value update(const std::string& representation, const std::string& ignored = "") {
        std::optional<std::string> result;
        engine->SetCompletionHandler([&result](const std::string& t) { result = t; });
        // Drops the requests of earlier reads, so that changes() and peer.actions() show just what
        // this update sent, its re-read included.
        peer.clearRequests();
        engine->UpdateProject(roots, representation, ignored);
        pump();
        engine->SetCompletionHandler({});
        EXPECT_TRUE(result.has_value());
        EXPECT_FALSE(engine->IsUpdateRunning());
        return Parse(result.value_or("null"));
    }
    // The change commands sent, each as "action key=value ..." (access token and callbacks left out).
    std::vector<std::string> changes() const {
        // Commands that change nothing in the library. They are filtered out so that the expected
        // lists stay free of the reads that surround an update.
        static const std::vector<std::string> reads = {"get-version", "authorize", "get-root-items", "get-item",
                                                       "read-sheet"};
        std::vector<std::string> lines;
        for (const SimulatedUlysses::Request& request : peer.requests()) {
            if (std::find(reads.begin(), reads.end(), request.action) != reads.end()) {
                continue;
            }
            std::string line = request.action;
            for (const auto& [key, value] : request.params) {
                if (key != "access-token" && key != "silent-mode") line += " " + key + "=" + value;
            }
            lines.push_back(line);
        }
        return lines;
    }
    // Looks in the id pairs that the update reports. An item that was not created gives an empty
    // string, so an expected line built from it will not match a real command.
    std::string idOfNewItem(const Json::Value& result, const std::string& localId) {
        for (const Json::Value& pair : result["localToExternalIds"]) {
            if (pair["localId"] == localId) return pair["externalId"].asString();
        }
        return {};
    }

    std::string novel, part, other, a, b, c, d, roots;
    std::unique_ptr<OVUlyssesEngine> engine;
};

TEST_F(UlyssesUpdateTest, AnUnchangedRepresentationSendsNothingAndGivesTheReadBack) {
    Rep rep = read();
    const Json::Value result = update(rep.text());
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["localToExternalIds"], Json::Value(Json::arrayValue));
    EXPECT_EQ(result["externalRep"], rep.value);
    EXPECT_FALSE(result.isMember("error"));
    // One get-item for each root and no read-sheet: the re-read does not fetch sheets again that
    // have not changed.
    EXPECT_EQ(peer.actions(), (std::vector<std::string>{"get-item", "get-item"}));
}

// One edit of the starting library, with the commands it must cause, in order, and the tree that
// must result.
struct EditCase {
    const char* name;
    std::function<void(Rep&)> edit;
    std::vector<std::string> expected;  // "NEW:<local id>" stands for the Ulysses id made for it
    std::string outline;                // the novel afterwards
};

// Indexes count sheets and groups separately: in the novel's list a, P, g1 the new group is sent
// with index=1, since P is the one group before it. Items pushed along by an insertion get a move
// of their own, so a sheet added at the front sends a to 1 and b to 2.
const std::vector<EditCase> kEditCases = {
    {"a sheet added at the front",
     [](Rep& r) {
         // The type chooses the command: Text gives new-sheet, Folder gives new-group. The sheet
         // is created with empty text, and title, keywords and notes follow under the id that
         // Ulysses gave it.
         r.addDocument("n1", "Text", "Prologue");
         r.document("n1")["keywords"].append("k");
         r.document("n1")["properties"]["Status"] = "New";
         r.insert("M", 0, "n1");
     },
     {"new-sheet text= group=M index=0", "move id=a targetGroup=M index=1", "move id=b targetGroup=M index=2",
      "set-sheet-title sheet=NEW:n1 title=Prologue type=comment", "attach-keywords id=NEW:n1 keywords=k",
      "attach-note id=NEW:n1 text=Status: New"},
     "+Novel\n  -Prologue\n  -Opening\n  -Middle\n  +Part\n    -Inner\n"},
    {"swapped siblings",
     [](Rep& r) { r.setChildren("M", {"b", "a", "P"}); },
     {"move id=b targetGroup=M index=0", "move id=a targetGroup=M index=1"},
     "+Novel\n  -Middle\n  -Opening\n  +Part\n    -Inner\n"},
    {"a group removed with its sheets",
     [](Rep& r) { r.remove("M", "P"); },
     {"trash id=P", "trash id=c"},
     "+Novel\n  -Opening\n  -Middle\n"},
    {"a new group holding a new sheet and an old one",
     [](Rep& r) {
         r.addDocument("g1", "Folder", "Act");
         r.addDocument("n2", "Text", "Scene");
         r.insert("M", 3, "g1");
         r.insert("g1", 0, "n2");
         // Taking b out of M and putting it into g1 must come out as a move. The group is created
         // first, because the commands for its contents need its Ulysses id as their target.
         r.remove("M", "b");
         r.insert("g1", 1, "b");
     },
     {"new-group name=Act parent=M index=1", "new-sheet text= group=NEW:g1 index=0",
      "move id=b targetGroup=NEW:g1 index=1", "set-group-title group=NEW:g1 title=Act",
      "set-sheet-title sheet=NEW:n2 title=Scene type=comment"},
     "+Novel\n  -Opening\n  +Part\n    -Inner\n  +Act\n    -Scene\n    -Middle\n"},
    {"a sheet moved from one synced root to the other",
     [](Rep& r) {
         // Both roots belong to the same update, so an item missing from one and present in the
         // other is moved, not trashed and created anew.
         r.remove("X", "d");
         r.insert("P", 0, "d");
     },
     {"move id=d targetGroup=P index=0", "move id=c targetGroup=P index=1"},
     "+Novel\n  -Opening\n  -Middle\n  +Part\n    -Elsewhere\n    -Inner\n"},
    {"titles, keywords and notes",
     [](Rep& r) {
         r.document("a")["label"] = "Opening, revised";
         r.document("a")["keywords"] = Json::Value(Json::arrayValue);
         // The sheet starts with b and c. The doubled b is sent once, c is removed first, and the
         // attach carries the whole new list a,b although b is already there.
         for (const char* k : {"a", "b", "b"}) r.document("a")["keywords"].append(k);
         r.document("a")["properties"]["Mood"] = "stormy\nthen calm";
         r.document("a")["properties"]["Status"] = "  Done ";  // the same once trimmed
         // Written under its trimmed name, Padded, since outer blanks would be lost when the note
         // is read.
         r.document("a")["properties"][" Padded "] = "x";
         // A colon or a line break in the name cannot be read back from a note, so these two
         // properties lead to no command.
         r.document("a")["properties"]["bad:name"] = "x";
         r.document("a")["properties"]["two\nlines"] = "x";
         // Sheet a is itself moved in this edit, so the task for a property named move must not be
         // taken for a duplicate of that move. Both commands are expected.
         r.document("a")["properties"]["move"] = "on";
         r.setChildren("M", {"b", "a", "P"});
         r.document("P")["label"] = "Part One";
         // The expected list has a title command for P but none for this property.
         r.document("P")["properties"]["Ignored"] = "for groups";
     },
     {"move id=b targetGroup=M index=0", "move id=a targetGroup=M index=1", "set-group-title group=P title=Part One",
      "set-sheet-title sheet=a title=Opening, revised type=heading1", "remove-keywords id=a keywords=c",
      "attach-keywords id=a keywords=a,b", "attach-note id=a text=Padded: x",
      "update-note id=a index=2 text=Mood:\nstormy\nthen calm", "attach-note id=a text=move: on"},
     "+Novel\n  -Middle\n  -Opening, revised\n  +Part One\n    -Inner\n"},
};

class UlyssesEditTest : public UlyssesUpdateTest, public testing::WithParamInterface<EditCase> {};

TEST_P(UlyssesEditTest, OrdersTrashesCreatesAndMovesAndBuildsEachNewItem) {
    const EditCase& k = GetParam();
    Rep rep = read();
    k.edit(rep);
    const Json::Value result = update(rep.text());
    std::vector<std::string> expected = k.expected;
    for (std::string& line : expected) {
        // Repeats until the line has no mark left. With "targetGroup=NEW:g1 index=1" the local id
        // runs from four characters past the mark to the next space, giving g1. At the end of a
        // line find returns npos, which min turns into the line's length.
        for (std::size_t at; (at = line.find("NEW:")) != std::string::npos;) {
            const std::size_t end = std::min(line.find(' ', at), line.size());
            const std::string local = line.substr(at + 4, end - at - 4);
            line.replace(at, end - at, idOfNewItem(result, local));
        }
    }
    EXPECT_EQ(changes(), expected);
    EXPECT_EQ(peer.outline(novel), k.outline);
    EXPECT_EQ(result["success"], true);

    // The round trip: read again, and the library holds what the page sent.
    const Rep again = read();
    // The result's externalRep must equal a separate read, so the page can go on from it without
    // reading again.
    EXPECT_EQ(again.value, result["externalRep"]);
    peer.clearRequests();
    // New items now carry their Ulysses ids instead of the local ones, so sending this state again
    // must find them in place and not create them twice.
    Rep resent = again;
    update(resent.text());
    EXPECT_TRUE(changes().empty()) << "a second sync of the same state changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Edits, UlyssesEditTest, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             // GoogleTest takes letters, digits and underscores in a parameter
                             // name, so blanks and commas are left out: "swapped siblings" becomes
                             // swappedsiblings. The shortened names must still differ from one
                             // another.
                             std::string name;
                             for (const char* at = info.param.name; *at; ++at) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // char values.
                                 if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
                             }
                             return name;
                         });

TEST_F(UlyssesUpdateTest, AMoveAcrossRootsKeepsTheSheetAndItsText) {
    Rep rep = read();
    // Copied before the update, to show that the sheet itself was moved and not rebuilt with empty
    // text.
    const std::string text = peer.item(d).text;
    rep.remove("X", "d");
    rep.insert("M", 0, "d");
    update(rep.text());
    EXPECT_EQ(changes(), (std::vector<std::string>{"move id=d targetGroup=M index=0", "move id=a targetGroup=M index=1",
                                                   "move id=b targetGroup=M index=2"}));
    // Stops the test if the sheet is gone, since the checks below look inside it.
    ASSERT_NE(peer.find(d), nullptr);
    EXPECT_FALSE(peer.item(d).inTrash);
    EXPECT_EQ(peer.item(d).parent, novel);
    EXPECT_EQ(peer.item(d).text, text);
}

TEST_F(UlyssesUpdateTest, IgnoredItemsAreLeftAloneAndStillCounted) {
    const std::string hidden = peer.addSheet(novel, "Hidden", {}, {}, "h");
    std::vector<std::string>& sheets = peer.item(novel).sheets;  // a, h, b
    // The hidden sheet is put between the others, so that b has index 2 in Ulysses while the page,
    // once h is removed, lists it second.
    sheets = {a, hidden, b};
    Rep rep = read();
    rep.remove("M", "h");
    rep.document("h")["label"] = "changed but ignored";
    // Without the ignore list the missing h would be trashed. The empty entries around the commas
    // are skipped.
    update(rep.text(), ",h,,");
    EXPECT_TRUE(changes().empty()) << "b keeps index 2 beside the ignored sheet";
    EXPECT_EQ(peer.item(hidden).title, "Hidden");
    EXPECT_FALSE(peer.item(hidden).inTrash);

    // Ignored and listed by the page as well: counted once.
    rep = read();
    // Here the page lists a, h, b itself. Counting h twice would put b at index 3 and cause a
    // needless move.
    update(rep.text(), "h");
    EXPECT_TRUE(changes().empty());
}

TEST_F(UlyssesUpdateTest, AChangeUlyssesRefusesIsNoSuccessAndTheResultShowsTheReRead) {
    Rep rep = read();
    rep.document("a")["label"] = "Renamed";
    rep.document("b")["label"] = "Refused";
    // Refuses this one action for b alone, so the rename of a still goes through and the result
    // has to show a mixture.
    peer.failFor("set-sheet-title", b);
    const Json::Value result = update(rep.text());
    EXPECT_EQ(changes(), (std::vector<std::string>{"set-sheet-title sheet=a title=Renamed type=heading1",
                                                   "set-sheet-title sheet=b title=Refused type=heading1"}));
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["error"], "Ulysses refused \"set-sheet-title\" for b: Failed on purpose (error 2).");
    EXPECT_EQ(result["externalRep"]["documents"]["a"]["label"], "Renamed");
    EXPECT_EQ(result["externalRep"]["documents"]["b"]["label"], "Middle") << "what Ulysses holds";
    // Even after a refusal the result carries a complete re-read, equal to what a later read
    // gives.
    EXPECT_EQ(result["externalRep"], read().value);
}

TEST_F(UlyssesUpdateTest, APropertyOfASheetWhoseReadFailedIsAddedNeverWrittenOverANote) {
    read();  // "Status" is the sheet's first note
    // In Ulysses a note goes in front of the others; then the sheet cannot be read.
    std::vector<std::string>& notes = peer.item(a).notes;
    notes.insert(notes.begin(), "Written in Ulysses");
    // The raised token marks the sheet as changed. An unchanged sheet is not fetched again, and
    // the broken answer set up below would then go unnoticed.
    peer.item(a).changeToken += 1;
    peer.setAnswerOverride("read-sheet", {{"sheet", "not json"}});
    Rep rep = read();
    // Lifted before the update, so that its closing re-read can see the sheet properly.
    peer.clearAnswerOverride("read-sheet");
    EXPECT_EQ(rep.document("a")["properties"]["Status"], "Done") << "as the last good read had it";
    EXPECT_EQ(rep.document("a")["keywords"], Parse("[\"b\", \"c\"]"));

    rep.document("a")["properties"]["Status"] = "Revised";
    const Json::Value result = update(rep.text());
    // The last good read had Status at index 0, where "Written in Ulysses" now stands. An
    // update-note with that index would overwrite it, so the value is attached as a new note.
    EXPECT_EQ(changes(), std::vector<std::string>{"attach-note id=a text=Status: Revised"});
    EXPECT_EQ(notes, (std::vector<std::string>{"Written in Ulysses", "Status: Done", "a remark", "Mood: calm",
                                               "Status: Revised"}));
    EXPECT_EQ(result["success"], true);
    // The sheet now has two Status notes, and the later one gives the property its value.
    EXPECT_EQ(result["externalRep"]["documents"]["a"]["properties"]["Status"], "Revised");
}

TEST_F(UlyssesUpdateTest, ADeniedAuthorisationEndsTheUpdateWithAnErrorAndAsksOnce) {
    Rep rep = read();
    rep.document("a")["label"] = "Renamed";
    peer.setToken("a new one");  // Ulysses has forgotten the token...
    peer.setMode("authorize", SimulatedUlysses::Mode::Fail);  // ...and the user denies the next
    CapturedLog quiet;
    const Json::Value result = update(rep.text());
    // Two requests go out with the forgotten token, yet authorize is sent once. After the denial
    // nothing follows, not even the get-item for the second root.
    EXPECT_EQ(peer.actions(), (std::vector<std::string>{"set-sheet-title", "get-item", "authorize"}));
    EXPECT_EQ(result["success"], false);
    EXPECT_NE(result["error"].asString().find("did not grant access"), std::string::npos) << result["error"];
    EXPECT_FALSE(result.isMember("externalRep"));
    // Tasks left waiting would otherwise run later, outside the update they belong to.
    EXPECT_FALSE(engine->TaskQueue().HasPendingTasks());
}

TEST_F(UlyssesUpdateTest, AFailedCreationLeavesItsItemUnmapped) {
    Rep rep = read();
    rep.addDocument("n1", "Text", "Prologue");
    rep.insert("M", 0, "n1");
    rep.addDocument("g1", "Folder", "Act");
    // With n1 in front the novel lists n1, a, b and P, so position 4 is the end. Among the groups
    // that is index 1, as the new-group command shows.
    rep.insert("M", 4, "g1");
    rep.addDocument("n2", "Text", "Inside");
    rep.insert("g1", 0, "n2");
    peer.failFor("new-group", novel);
    CapturedLog quiet;
    const Json::Value result = update(rep.text());
    EXPECT_EQ(result["success"], false);
    EXPECT_NE(result["error"].asString().find("\"new-group\" for g1"), std::string::npos) << result["error"];
    // Neither the failed group nor the sheet inside it is mapped. n2 fails because its target g1
    // is a local id that Ulysses does not know.
    ASSERT_EQ(result["localToExternalIds"].size(), 1u);
    EXPECT_EQ(result["localToExternalIds"][0]["localId"], "n1");
    const std::vector<std::string> sent = changes();
    EXPECT_EQ(sent[0], "new-sheet text= group=M index=0");
    EXPECT_EQ(sent[1], "new-group name=Act parent=M index=1");
    EXPECT_EQ(sent[2], "new-sheet text= group=g1 index=0") << "the group's own id, which Ulysses refuses";
    for (const std::string& line : sent) {
        EXPECT_EQ(line.find("title=Act"), std::string::npos) << "nothing more for the failed group";
    }
}

TEST_F(UlyssesUpdateTest, AnUpdateThatCannotRunSafelyChangesNothingAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<std::string(Rep&)> representation;
        std::string roots;
        std::function<void()> before;
    };
    // An empty roots entry stands for the fixture's own two roots. The list ",," holds nothing but
    // empty entries, and in "M,X,Z" the engine has no earlier read of Z to compare with.
    const std::vector<Case> cases = {
        {"not JSON", [](Rep&) { return std::string("{\"documents\": "); }, "", {}},
        {"not an object", [](Rep&) { return std::string("[1, 2]"); }, "", {}},
        {"no documentSac",
         [](Rep& r) {
             r.value.removeMember("documentSac");
             return r.text();
         },
         "", {}},
        {"a root missing from the page's tree",
         [](Rep& r) {
             r.value["documentSac"].removeMember("X");
             return r.text();
         },
         "", {}},
        {"a root without children",
         [](Rep& r) {
             // A missing list is not the same as an empty one, which would be a valid folder
             // without contents.
             r.value["documentSac"]["M"].removeMember("children");
             return r.text();
         },
         "", {}},
        {"no root folders", [](Rep& r) { return r.text(); }, ",,", {}},
        {"a root that was never read", [](Rep& r) { return r.text(); }, "M,X,Z", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rep rep = read();
        rep.remove("M", "a");  // would be a trash, were the update to run
        const std::string text = k.representation(rep);
        std::optional<std::string> result;
        engine->SetCompletionHandler([&result](const std::string& t) { result = t; });
        peer.clearRequests();
        engine->UpdateProject(k.roots.empty() ? roots : k.roots, text, "");
        // Checked before pump(), so the refusal must arrive from within UpdateProject itself.
        ASSERT_TRUE(result.has_value()) << "completes at once";
        const Json::Value parsed = Parse(*result);
        EXPECT_EQ(parsed["success"], false);
        EXPECT_FALSE(parsed["error"].asString().empty());
        EXPECT_FALSE(engine->IsUpdateRunning());
        // Gives a task that was queued by mistake the chance to run, so that the empty request
        // list means something.
        pump();
        EXPECT_TRUE(peer.requests().empty());
        EXPECT_FALSE(peer.item(a).inTrash);
    }

    std::optional<std::string> result;
    const auto expectRefused = [&](const std::string& roots, const std::string& text) {
        // Cleared so that the answer of an earlier refusal cannot stand in for this one.
        result.reset();
        engine->SetCompletionHandler([&result](const std::string& t) { result = t; });
        peer.clearRequests();
        engine->UpdateProject(roots, text, "");
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(Parse(*result)["success"], false);
        pump();
        EXPECT_TRUE(peer.requests().empty());
    };

    // A root whose last read failed: updating against it would duplicate the folder.
    CapturedLog quiet;
    peer.failFor("get-item", other);
    Rep rep = read();
    // The failed root is absent from what was read, so X and its contents are put back by hand, as
    // a page with an older state might send them. The update must still be refused.
    rep.addDocument("X", "Folder", "Other");
    rep.setChildren("X", {"d", "new"});
    rep.addDocument("new", "Text", "New");
    expectRefused(roots, rep.text());

    // While a read runs.
    workspace->holdAnswers(true);
    // With the answers held back this read cannot finish, so the next UpdateProject meets it half
    // done. The completion handler set by expectRefused is still in place and fills result.
    engine->RequestManuscriptTreeUpdate(roots);
    result.reset();
    engine->UpdateProject(roots, rep.text(), "");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(Parse(*result)["success"], false);
    workspace->holdAnswers(false);
    // Lets the held read come to its end before the engine is used for the next part.
    workspace->flush();
    pump();

    // A sheet that was never read well would look as if it had no notes or keywords.
    engine = std::make_unique<OVUlyssesManager>();
    // The new engine has no earlier good read of a to fall back on, unlike the one that keeps the
    // old properties when a later read fails.
    peer.failFor("read-sheet", a);
    std::optional<std::string> text;
    engine->SetManuscriptTreeHandler([&text](const std::string& t) { text = t; });
    engine->RequestManuscriptTreeUpdate(novel);
    pump();
    // The handler is called with an empty string, which tells a failed read from no answer.
    EXPECT_EQ(text, std::string());
    expectRefused(novel, rep.text());
}

TEST_F(UlyssesUpdateTest, AReReadThatLosesARootIsNoSuccess) {
    Rep rep = read();
    rep.document("a")["label"] = "Renamed";
    // Set after the first read, so the update starts from a good state and the rename is sent.
    peer.failFor("get-item", other);  // fails only in the re-read after the update
    CapturedLog quiet;
    const Json::Value result = update(rep.text());
    EXPECT_EQ(result["success"], false);
    EXPECT_FALSE(result.isMember("externalRep")) << "no picture of a library without its folder";
    // The id pairs are still reported without a re-read, so the page can learn the ids of items it
    // had created.
    EXPECT_TRUE(result["localToExternalIds"].isArray());
    EXPECT_EQ(peer.item(a).title, "Renamed");
}

TEST_F(UlyssesUpdateTest, TheLegacyEngineUpdatesTheNestedTree) {
    engine = std::make_unique<OVLegacyUlyssesManager>();
    Rep rep = read<OVLegacyUlyssesManager>();
    // In this shape a node holds its id and its children as nested nodes, instead of the id lists
    // in documentSac. The edits below therefore move whole nodes.
    ASSERT_TRUE(rep.value.isMember("documentTree"));
    EXPECT_FALSE(rep.value.isMember("documentSac"));
    Json::Value& top = rep.value["documentTree"]["children"];
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]["id"], "M");
    EXPECT_EQ(rep.value["documents"]["M"]["type"], "DraftFolder");
    Json::Value& novelNode = top[0];
    EXPECT_EQ(novelNode["children"][2]["id"], "P");
    EXPECT_EQ(novelNode["children"][2]["children"][0]["id"], "c");

    // Swap a and b, move d over from X, and add a sheet to the part.
    Json::Value nodeA = novelNode["children"][0];
    // nodeA is a copy, not a reference, so it outlives this assignment and can be put into the
    // second place.
    novelNode["children"][0] = novelNode["children"][1];
    novelNode["children"][1] = nodeA;
    // Copied before the list of X is emptied below, otherwise there would be nothing to append to
    // the part.
    Json::Value nodeD = top[1]["children"][0];
    top[1]["children"] = Json::Value(Json::arrayValue);
    novelNode["children"][2]["children"].append(nodeD);
    Json::Value fresh(Json::objectValue);
    fresh["id"] = "n1";
    fresh["children"] = Json::Value(Json::arrayValue);
    novelNode["children"][2]["children"].append(fresh);
    // The node above gives the sheet its place in the tree; this gives it its type and title.
    rep.addDocument("n1", "Text", "Fresh");
    const Json::Value result = update(rep.text());
    // The new sheet is sent first, with its final index 2, while P still holds c alone. The later
    // move of d to index 1 puts it between them, as the outline confirms.
    EXPECT_EQ(changes(), (std::vector<std::string>{"new-sheet text= group=P index=2", "move id=b targetGroup=M index=0",
                                                   "move id=a targetGroup=M index=1", "move id=d targetGroup=P index=1",
                                                   "set-sheet-title sheet=" + idOfNewItem(result, "n1") +
                                                       " title=Fresh type=comment"}));
    EXPECT_EQ(peer.outline(novel), "+Novel\n  -Middle\n  -Opening\n  +Part\n    -Inner\n    -Elsewhere\n    -Fresh\n");
    EXPECT_EQ(read<OVLegacyUlyssesManager>().value, result["externalRep"]);

    // A root that failed to read has no node, and is no base for an update.
    CapturedLog quiet;
    peer.failFor("get-item", other);
    Rep failed = read<OVLegacyUlyssesManager>();
    ASSERT_EQ(failed.value["documentTree"]["children"].size(), 1u);
    // Adds the missing root back by hand. A well-formed node is not enough, because the engine's
    // own last read of X failed.
    failed.value["documentTree"]["children"].append(Parse("{\"id\": \"X\", \"children\": []}"));
    EXPECT_EQ(update(failed.text())["success"], false);
}

}  // namespace
}  // namespace ostrel::test
