// The main menu on the headless kit, as a document window drives it: which
// items are enabled and checked for what the page reports, the menus rebuilt
// from the page's lists, and the message each command sends the page.
#include <sys/stat.h>

#include <set>

#include "AppFixture.h"
#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "WebBridge/ScriptText.h"
#include "kit/Menu.h"
#include "support/GccFalsePositives.h"

namespace app_test {
namespace {

using Actions = std::set<std::string>;

// The welcome page's set, as the menus must see it.
const Actions kWelcome = {
    "lockDocument:", "saveDocument:", "saveDocumentAs:", "saveDocumentTo:", "saveDocumentToPDF:",
    "duplicateDocument:", "moveDocument:", "renameDocument:", "revertDocumentToSaved:", "browseDocumentVersions:",
    "printDocument:", "exportDocumentAsCsv:", "exportDocumentAsTsf:", "exportImage:", "saveAsTemplate:",
    "storeLinksAsRelativePaths:", "storeLinksAsAbsolutePaths:", "importCsv:", "showSearch:",
    "showSearchAndReplace:", "showVeradure:", "showSpreadsheet:", "showNarrative:", "showOutline:", "showSubway:",
    "showRelationships:", "showMindmap:", "showNewMindmap:", "expandAllGroups:", "collapseAllGroups:",
    "expandParentItem:", "collapseParentItem:", "showItemList:", "showCalendarMarkers:", "toggleCalendarMarkers:",
    "toggleNotifications:", "toggleGlobalFilter:", "toggleLocalFilter:", "clearGlobalFilter:", "clearLocalFilter:",
    "showSettings:", "setWorkViewZoom:", "setWorkViewZoomRelative:", "toggleInspector:",
    "automaticallyToggleInspector:", "alwaysShowInspector:", "alwaysHideInspector:", "showInspectorRangeTab:",
    "showInspectorConstraintsTab:", "showInspectorPropertiesTab:", "showInspectorRelationshipsTab:",
    "showInspectorAttachmentsTab:", "splitVertically:", "splitHorizontally:", "addSplitTop:", "addSplitBottom:",
    "addSplitLeft:", "addSplitRight:", "closeSplit:", "closeOtherSplits:", "switchFocus:", "scrollToDate:",
    "scrollToSelection:", "selectAllBypass:", "selectFirstItem:", "selectPreviousItem:", "selectNextItem:",
    "selectLastItem:", "selectAllBeforeCurrentSelection:", "selectAllAfterCurrentSelection:", "showBookmarks:",
    "addItem:", "addCalendarMarker:", "permanentDeleteItem:", "removeItemFromView:", "shiftItemsBy:",
    "makeConsecutive:", "makeDependent:", "removeDependencies:", "embedInNewParent:", "embedInNarrativeFolder:"};

// What a read-only document turns off. cut: and paste: are in the set but copy: is not, since
// copying changes nothing. The sync commands are in it as well, so they stay disabled even when
// sync is configured.
const Actions kReadOnly = {
    "saveDocument:", "saveDocumentAs:", "renameDocument:", "moveDocument:", "duplicateDocument:",
    "revertDocumentToSaved:", "browseDocumentVersions:", "importCsv:", "saveAsTemplate:", "cut:", "paste:",
    "showSearchAndReplace:", "showSettings:", "addItem:", "addCalendarMarker:", "permanentDeleteItem:",
    "removeItemFromView:", "shiftItemsBy:", "makeConsecutive:", "makeDependent:", "removeDependencies:",
    "embedInNewParent:", "embedInNarrativeFolder:", "storeLinksAsRelativePaths:", "storeLinksAsAbsolutePaths:",
    "toggleSyncBinder:", "showSyncSettings:", "syncNow:"};

// The document system's items without a counterpart here: disabled in every state.
const Actions kDocumentSystem = {"lockDocument:", "saveDocumentToPDF:", "browseDocumentVersions:"};
// Nothing opened yet: Clear Menu has nothing to clear.
const Actions kNothingRecent = {"clearRecentDocuments:"};

// The sets may overlap; a name in several of them appears once in the result. That lets the
// expectations below be put together from groups without care for duplicates.
Actions Union(std::initializer_list<Actions> sets) {
    Actions all;
    for (const Actions& set : sets) all.insert(set.begin(), set.end());
    return all;
}

// Works on its own copy, so the shared constants stay whole. A name that is not in the set is
// passed over.
Actions Without(Actions set, const Actions& taken) {
    for (const std::string& action : taken) set.erase(action);
    return set;
}

// A window whose fields the page does not push yet can be set directly.
class StateDocument : public MacDocument {
public:
    using MacDocument::MacDocument;
    // These setters change the fields and nothing else. The menu does not notice, so a test has to
    // call validateMenus() before it reads the enabled state.
    void setSyncEnabled(bool on) { syncEnabled_ = on; }
    // Undo and redo are enabled separately, each by its own count; 1 and 0 leaves just undo
    // available.
    void setCounts(std::int64_t undo, std::int64_t redo) {
        undoCount_ = undo;
        redoCount_ = redo;
    }
    // Sets both read-only flags together, the one of the file's version and the one of the file
    // itself, so these tests do not tell them apart.
    void setReadOnly(bool on) { isFileVersionReadOnly_ = isFileReadOnly_ = on; }
    void setSuppressTutorial(bool on) { suppressTutorial_ = on; }
};

// Everything allowed: a selection of two unlocked items that share both
// parents and can leave the view, a printable view, the inspector open.
constexpr char kOpenState[] = R"({"msg":"nativeBroadcast:APP_STATE_CHANGED","selectedItemCount":2,
    "selectedItemsShareParent":true,"selectedItemsShareNarrativeParent":true,"selectedItemsAreUnlocked":true,
    "selectedItemsCanRemoveFromView":true,"activeViewIsPrintable":true,"isInspectorOpen":true,
    "fontPercentage":100})";

// Drives the real main menu through a document window. Tests feed messages to the window as its
// page would, then read the items' state or the scripts the window sends back.
class MenuStateTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Launch();
    }

    // A window with a file, shown and main, its page loaded.
    std::shared_ptr<StateDocument> OpenDocument() {
        // The window is made by hand with the controller's surroundings, so that it is a
        // StateDocument whose fields the tests can set.
        auto document = std::make_shared<StateDocument>(controller().documentSurroundings());
        document->makeWindowControllers();
        document->showWindows();
        queue_->runUntilIdle();
        // The file has to exist, but its contents do not matter: the loaded state is set directly
        // and no archive is read here.
        WriteWholeFile(temp_.file("plan.ostrel"), "x");
        document->setFileURL(temp_.file("plan.ostrel"));
        document->setIsFileLoaded(true);
        // Kept by the fixture so that the window lives on when a test drops the returned pointer,
        // as some of the table's entries do.
        documents_.push_back(document);
        return document;
    }

    // Hands the message straight to the window's handler. That skips the web view and its check of
    // the page's address, so no address has to be set first. Text that is not JSON fails the test
    // with the text shown.
    static void Page(const MacDocument& document, const std::string& json) {
        const std::optional<Json::Value> message = JsonParse(json);
        ASSERT_TRUE(message) << json;
        document.messageHandler()->handleMessageFromJavascriptApp(*message);
    }

    // Looked up on each call rather than stored, so the tests read the application's current menu.
    kit::Menu& menu() { return *application_->mainMenu(); }

    // A wrong path is reported as a failure and gives a placeholder item, so the caller's next
    // call does not go through a null pointer.
    std::shared_ptr<kit::MenuItem> item(const std::vector<std::string>& titles) {
        auto found = menu().itemAtPath(titles);
        EXPECT_NE(found, nullptr) << titles.back();
        return found ? found : std::make_shared<kit::MenuItem>("missing");
    }

    // The actions of every disabled item of the whole menu.
    Actions Disabled() {
        // Collects actions, not items: when several items send the same action, one disabled item
        // is enough to put it in the set. Separators and items without an action, such as the
        // titles of submenus, are left out.
        Actions off;
        menu().forEachItem([&](const std::shared_ptr<kit::MenuItem>& item) {
            if (!item->isSeparator() && !item->action().empty() && !item->isEnabled()) off.insert(item->action());
        });
        return off;
    }

    // Of these, the ones some item of the menu sends.
    Actions InMenu(const Actions& actions) {
        // Narrows an expected set to what the menu really holds. The sets above may name actions
        // for which the menu has no item, and those could not turn up in Disabled().
        Actions shown;
        menu().forEachItem([&](const std::shared_ptr<kit::MenuItem>& item) {
            if (actions.count(item->action())) shown.insert(item->action());
        });
        return shown;
    }

    std::vector<std::string> Titles(const std::vector<std::string>& path) {
        std::vector<std::string> titles;
        // Separators appear as "-", so a comparison of titles also fixes where they stand.
        for (const auto& entry : menu().submenuAtPath(path)->items()) titles.push_back(entry->isSeparator() ? "-" : entry->title());
        return titles;
    }

    // Reading also empties the list, so each call gives what was sent since the last one. Tests
    // often call it just for that, to drop earlier messages before the step they measure.
    std::vector<std::string> Sent(const MacDocument& document) {
        auto view = viewOf(document);
        std::vector<std::string> scripts = view->evaluatedScripts();
        view->clearEvaluatedScripts();
        return scripts;
    }

    std::vector<std::shared_ptr<StateDocument>> documents_;
};

TEST_F(MenuStateTest, EnabledItemsFollowTheWindowAndWhatItsPageReports) {
    const Actions kUndoRedo = {"undoBypass:", "redoBypass:"};
    const Actions kNoSync = {"syncNow:"};
    // What the window takes, and the platform's own Close: none of it without a window.
    const Actions kWindowActions = {
        "showPreferences:", "showAbout:", "showBackups:", "showTutorial:", "toggleSyncBinder:", "showSyncSettings:",
        "useTextSizeSmall:", "useTextSizeMedium:", "useTextSizeLarge:", "useTextSizeXLarge:", "useTextSizeXXLarge:",
        "cut:", "copy:", "paste:", "performClose:"};
    // The arrange step runs inside the loop, not when the table is built, so that each window is
    // opened only when its turn comes. The disabled set is the whole expectation: an item missing
    // from it must be enabled.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Actions disabled;
    };
    // The rows build on the window the loop leaves behind. The first closes them all, and the loop
    // then opens a new untitled window, which the "welcome page" row uses as it stands.
    const Case cases[] = {
        {"no window",
         [this] {
             // Undo, Redo and Select All are not in this row's set: they stay enabled even with no
             // window open.
             for (const auto& window : application_->windows()) window->close();
         },
         Union({Without(kWelcome, {"selectAllBypass:"}), kReadOnly, kWindowActions, kNoSync})},
        {"welcome page", [] {}, Union({kWelcome, kUndoRedo, kNoSync})},
        {"file", [this] { Page(*OpenDocument(), kOpenState); }, Union({kDocumentSystem, kUndoRedo, kNoSync})},
        {"editable focus: undo and redo go to the field",
         [this] {
             auto d = OpenDocument();
             // The open state gives no undo or redo counts, so in the previous row both are
             // disabled. Here the focus report alone enables them, because an editable field has
             // an undo of its own.
             Page(*d, kOpenState);
             Page(*d, R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":true})");
         },
         Union({kDocumentSystem, kNoSync})},
        {"undo and redo by their counts, sync configured",
         [this] {
             auto d = OpenDocument();
             Page(*d, kOpenState);
             // One step to undo and none to redo: redoBypass: is the only one of the two left in
             // the set. Configured sync takes syncNow: out of it.
             d->setCounts(1, 0);
             d->setSyncEnabled(true);
         },
         Union({kDocumentSystem, {"redoBypass:"}})},
        {"modal panel without an editable field",
         [this] {
             auto d = OpenDocument();
             Page(*d, kOpenState);
             // There are steps to undo and redo, yet both must be disabled: the modal panel
             // outweighs the counts.
             d->setCounts(3, 3);
             Page(*d, R"({"msg":"nativeBroadcast:SETTINGS_OPENED"})");
         },
         // A copy of the document may still be saved.
         Union({Without(kWelcome, {"saveDocumentTo:"}), kDocumentSystem, kUndoRedo, kNoSync,
                {"showPreferences:", "showAbout:", "showBackups:"}})},
        {"modal panel with an editable field: Select All is the field's",
         [this] {
             auto d = OpenDocument();
             Page(*d, kOpenState);
             Page(*d, R"({"msg":"nativeBroadcast:ABOUT_OPENED"})");
             // The order matters for what is shown: the panel is opened first and the field
             // focused inside it. Select All, Undo and Redo then come back, while the page's other
             // commands stay off.
             Page(*d, R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":true})");
         },
         Union({Without(kWelcome, {"selectAllBypass:", "saveDocumentTo:"}), kDocumentSystem, kNoSync,
                {"showPreferences:", "showAbout:", "showBackups:"}})},
        {"modal panel closed again",
         [this] {
             auto d = OpenDocument();
             Page(*d, kOpenState);
             // The message that opens the panel and the one that closes it name different panels.
             // The close must still end the modal state, and the row then expects the same as a
             // plain open file.
             Page(*d, R"({"msg":"nativeBroadcast:UPDATE_OPENED"})");
             Page(*d, R"({"msg":"nativeBroadcast:PREFERENCES_CLOSED"})");
         },
         Union({kDocumentSystem, kUndoRedo, kNoSync})},
        {"read-only",
         [this] {
             auto d = OpenDocument();
             Page(*d, kOpenState);
             d->setReadOnly(true);
             // Sync is configured to show that read-only still wins: syncNow: is in kReadOnly and
             // so stays disabled.
             d->setSyncEnabled(true);
         },
         Union({kReadOnly, kDocumentSystem, kUndoRedo})},
        {"tutorial suppressed",
         [this] {
             auto d = OpenDocument();
             Page(*d, kOpenState);
             // Of all the items, the tutorial's own is the single one this flag adds to the
             // disabled set.
             d->setSuppressTutorial(true);
         },
         Union({kDocumentSystem, kUndoRedo, kNoSync, {"showTutorial:"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Needed because some rows set fields directly, which does not refresh the menu.
        application_->validateMenus();
        // The sets must be equal, so an item wrongly enabled fails as surely as one wrongly
        // disabled. Clear Menu is added to each row because no document has been opened through
        // the recent list.
        EXPECT_EQ(Disabled(), InMenu(Union({c.disabled, kNothingRecent})));
        // The application's own items stay enabled whatever the window says.
        for (const char* action : {"terminate:", "newDocument:", "openDocument:", "checkForUpdateMenuAction:", "openHelpWebsite:"}) {
            EXPECT_EQ(Disabled().count(action), 0u) << action;
        }
        // Leaves the next row a clean start: the row's own windows are closed and let go, and an
        // untitled one is opened only if none is left, which is the case after the first row.
        for (const auto& d : documents_) d->mainWindow()->close();
        documents_.clear();
        if (application_->windows().empty()) controller().openUntitledDocumentAndDisplay(true, nullptr);
        queue_->runUntilIdle();
    }
}

TEST_F(MenuStateTest, EachStateOfTheSelectionAndViewDisablesItsSet) {
    // Disabled in each row whatever the page reports: there are no undo counts and no sync here,
    // and nothing is recent. The rows list just what their own field adds.
    const Actions kBase = Union({kDocumentSystem, kNothingRecent, {"undoBypass:", "redoBypass:", "syncNow:"}});
    struct Case {
        const char* state;  // merged over the open state
        Actions disabled;
    };
    // Each row changes one field of the open state. With nothing selected, the commands that need
    // a selection go. With one item, just the two that link items to each other go. The view types
    // differ in whether groups can be expanded, items removed from the view, or items embedded in
    // a narrative folder; a type the menu does not know disables nothing.
    const Case cases[] = {
        {R"("selectedItemCount":0)",
         {"scrollToSelection:", "selectNextItem:", "selectPreviousItem:", "selectAllBeforeCurrentSelection:",
          "selectAllAfterCurrentSelection:", "permanentDeleteItem:", "removeItemFromView:", "shiftItemsBy:",
          "makeConsecutive:", "makeDependent:", "removeDependencies:", "embedInNewParent:", "embedInNarrativeFolder:"}},
        // Shift Items By stays enabled for one unlocked item.
        {R"("selectedItemCount":1)", {"makeConsecutive:", "makeDependent:"}},
        {R"("selectedItemsShareParent":false)", {"embedInNewParent:"}},
        {R"("selectedItemsShareNarrativeParent":false)", {"embedInNarrativeFolder:"}},
        {R"("selectedItemsAreUnlocked":false)", {"shiftItemsBy:", "makeConsecutive:"}},
        {R"("selectedItemsCanRemoveFromView":false)", {"removeItemFromView:"}},
        {R"("activeViewIsPrintable":false)", {"printDocument:"}},
        {R"("isNarrativeDisabled":true)", {"showNarrative:", "showOutline:", "embedInNarrativeFolder:"}},
        {R"("isInspectorOpen":false)",
         {"showInspectorRangeTab:", "showInspectorConstraintsTab:", "showInspectorPropertiesTab:",
          "showInspectorRelationshipsTab:", "showInspectorAttachmentsTab:"}},
        {R"("activeViewType":"VERADURE_VIEW")", {"embedInNarrativeFolder:"}},
        {R"("activeViewType":"SPREADSHEET_VIEW")",
         {"expandAllGroups:", "collapseAllGroups:", "removeItemFromView:", "embedInNarrativeFolder:"}},
        {R"("activeViewType":"RELATIONSHIP_VIEW")",
         {"expandAllGroups:", "collapseAllGroups:", "removeItemFromView:", "embedInNarrativeFolder:"}},
        {R"("activeViewType":"SUBWAY_VIEW")",
         {"expandAllGroups:", "collapseAllGroups:", "removeItemFromView:", "embedInNarrativeFolder:"}},
        {R"("activeViewType":"NARRATIVE_VIEW")", {"expandAllGroups:", "collapseAllGroups:"}},
        {R"("activeViewType":"OUTLINE_VIEW")", {"expandAllGroups:", "collapseAllGroups:"}},
        {R"("activeViewType":"MINDMAP_VIEW")", {"expandAllGroups:", "collapseAllGroups:", "embedInNarrativeFolder:"}},
        {R"("activeViewType":"SOME_NEW_VIEW")", {}},
    };
    // One window serves all rows. Each report repeats the whole open state, and fields it leaves
    // out, such as the view type, fall back to none, so nothing carries over from the row before.
    auto document = OpenDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        std::string state = kOpenState;
        // The row's field goes in before the closing brace, so for most rows the key is in the
        // text twice, such as selectedItemCount with 2 and then 0. The row works because the later
        // one wins.
        state.insert(state.rfind('}'), std::string(",") + c.state);
        Page(*document, state);
        // No validateMenus() here, unlike in the table above: a report from the page must refresh
        // the menu by itself.
        EXPECT_EQ(Disabled(), Union({kBase, c.disabled}));
    }
    // A report without a field reads it as NO, 0 or none.
    Page(*document, R"({"msg":"nativeBroadcast:APP_STATE_CHANGED"})");
    // A bare report is not "no change": the printable flag and the selection count from the last
    // full report are taken back.
    EXPECT_TRUE(Disabled().count("printDocument:"));
    EXPECT_TRUE(Disabled().count("scrollToSelection:"));
    EXPECT_EQ(document->activeViewType(), std::nullopt);
}

TEST_F(MenuStateTest, CheckMarksOfLinksZoomAndInspector) {
    auto document = OpenDocument();
    const auto relative = item({"File", "Store Links as Relative Paths"});
    const auto absolute = item({"File", "Store Links as Absolute Paths"});
    // Reads both marks at once. They are expected to be opposites: links are stored either
    // relative or absolute, and absolute is the state at the start.
    auto links = [&] { return std::make_pair(relative->state(), absolute->state()); };
    EXPECT_EQ(links(), std::make_pair(false, true));
    Page(*document, R"({"msg":"nativeBroadcast:APP_STATE_CHANGED","storeRelativePaths":true})");
    EXPECT_EQ(links(), std::make_pair(true, false));
    // Only a report that has the field changes it.
    Page(*document, R"({"msg":"nativeBroadcast:APP_STATE_CHANGED"})");
    // This differs from the other fields of the same report, where a missing one reads as NO. A
    // partial report must not switch how links are stored.
    EXPECT_EQ(links(), std::make_pair(true, false));
    // Read-only: both marks still shown, both items disabled.
    document->setReadOnly(true);
    application_->validateMenus();
    EXPECT_EQ(links(), std::make_pair(true, false));
    EXPECT_FALSE(relative->isEnabled());
    EXPECT_FALSE(absolute->isEnabled());
    // Relative paths need a file the user chose.
    document->setReadOnly(false);
    // Without a file there is no folder that a path could be relative to, so the relative item
    // goes off and the absolute one stays usable.
    document->setFileURL(std::nullopt);
    application_->validateMenus();
    EXPECT_FALSE(relative->isEnabled());
    EXPECT_TRUE(absolute->isEnabled());

    // Gathers all marked entries, so that two marks at once would show up as well as a wrong one.
    auto zoomMarks = [&] {
        std::vector<std::string> on;
        for (const auto& entry : menu().submenuAtPath({"View", "Workview Zoom"})->items()) {
            if (entry->state()) on.push_back(entry->title());
        }
        return on;
    };
    // The percentage is cut to a whole number and the entry with that value is marked: 125.9 marks
    // "125%". 110 has no entry and marks nothing. Decimal text counts with blanks around it, so "
    // 125.0 " works too, but "150%" with its sign, empty text and a boolean do not.
    const std::pair<const char*, std::vector<std::string>> zooms[] = {
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":150})", {"150%"}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":75})", {"75%"}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":125.9})", {"125%"}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":110})", {}},
        {R"({"msg":"nativeBroadcast:APP_STATE_CHANGED","fontPercentage":200})", {"200%"}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":1e300})", {}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE"})", {}},
        // The percentage may come as decimal text, in each message that carries it.
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":"150"})", {"150%"}},
        {R"({"msg":"nativeBroadcast:APP_STATE_CHANGED","fontPercentage":"75"})", {"75%"}},
        {R"({"msg":"nativeBroadcast:PUSH_DATA_TO_NATIVE","fontPercentage":" 125.0 "})", {"125%"}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":"150%"})", {}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":""})", {}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":true})", {}},
    };
    // The rows run one after another on the same window, so a row that expects nothing also shows
    // that the mark of the row before was removed.
    for (const auto& [message, expected] : zooms) {
        Page(*document, message);
        EXPECT_EQ(zoomMarks(), expected) << message;
    }

    auto inspectorMarks = [&] {
        std::vector<std::string> on;
        for (const auto& entry : menu().submenuAtPath({"View", "Inspector"})->items()) {
            if (entry->state()) on.push_back(entry->title());
        }
        return on;
    };
    // Automatic behaviour decides the mark alone, whatever the panel mode. Otherwise the panel
    // mode does: the item inspector means shown and NONE means hidden. A missing behaviour is
    // treated like Manual.
    const std::pair<const char*, const char*> behaviours[] = {
        {R"("inspectorBehavior":"Automatic","rightPanelMode":"ITEM_INSPECTOR_PANEL")", "Show Upon Selection"},
        {R"("inspectorBehavior":"Manual","rightPanelMode":"ITEM_INSPECTOR_PANEL")", "Always Shown"},
        {R"("inspectorBehavior":"Manual","rightPanelMode":"NONE")", "Always Hidden"},
        {R"("rightPanelMode":"ITEM_INSPECTOR_PANEL")", "Always Shown"},
        {R"("inspectorBehavior":"Automatic")", "Show Upon Selection"},
    };
    for (const auto& [fields, expected] : behaviours) {
        Page(*document, std::string(R"({"msg":"nativeBroadcast:UPDATE_INSPECTOR_BEHAVIOR",)") + fields + "}");
        EXPECT_EQ(inspectorMarks(), std::vector<std::string>{expected}) << fields;
    }
    // The application delegate's two titles are not in the submenu: its update marks nothing.
    delegate_->updateInspectorToggleSettingMenu();
    // The mark is still the one the last row set, so the delegate's update has neither added nor
    // removed any.
    EXPECT_EQ(inspectorMarks(), std::vector<std::string>{"Show Upon Selection"});
}

// A false positive of GCC 12 on the lists' ids and labels (support/GccFalsePositives.h).
OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
TEST_F(MenuStateTest, TheTypeAndMindmapMenusAreRebuiltFromThePagesLists) {
    auto document = OpenDocument();
    Page(*document, kOpenState);
    // Makes types T0, T1 and so on, labelled "Type 0", "Type 1". The even ones are on the sidebar,
    // so a list of 9 has 5 there and one of 12 has 6.
    auto types = [](int count) {
        Json::Value list(Json::arrayValue);
        for (int i = 0; i < count; ++i) {
            Json::Value type;
            type["id"] = "T" + std::to_string(i);
            type["label"] = "Type " + std::to_string(i);
            type["showOnSidebar"] = i % 2 == 0;
            list.append(type);
        }
        return list;
    };
    // Sends a list as the page does, under the field name that belongs to the message.
    auto push = [&](const char* message, const char* field, const Json::Value& list) {
        Json::Value json;
        json["msg"] = message;
        json[field] = list;
        document->messageHandler()->handleMessageFromJavascriptApp(json);
    };
    // Takes every entry of the Add menu in order, with empty text for one without a key, so that
    // positions can be compared too.
    auto accelerators = [&] {
        std::vector<std::string> keys;
        for (const auto& entry : menu().submenuAtPath({"Item", "Add"})->items()) keys.push_back(entry->accelerator());
        return keys;
    };
    // The counts are the limits: no type at all, one, the nine that have digit keys, and more than
    // there are digits. The fixed Calendar Marker entry makes Add one longer than the list, and it
    // must stay last.
    for (int count : {0, 1, 9, 12}) {
        SCOPED_TRACE(count);
        push("nativeBroadcast:PUSH_TYPES_TO_NATIVE", "types", types(count));
        const std::vector<std::string> add = Titles({"Item", "Add"});
        ASSERT_EQ(add.size(), static_cast<std::size_t>(count) + 1);
        EXPECT_EQ(add.back(), "Calendar Marker");
        // Half the count rounded up, since the even indices start at 0: 1 gives 1, 9 gives 5 and
        // 12 gives 6.
        EXPECT_EQ(Titles({"View", "Show Item List"}).size(), static_cast<std::size_t>(count + 1) / 2);
        // Types not on the sidebar are still in Add.
        if (count > 0) {
            // With 12 types the last is "Type 11", an odd one that is not on the sidebar but must
            // still be in Add.
            EXPECT_EQ(add[count - 1], "Type " + std::to_string(count - 1));
        }
    }
    // Primary-N, then 1 to 9; a key is one character, so none from ten on.
    EXPECT_EQ(accelerators(), (std::vector<std::string>{"<Primary>n", "<Primary><Alt><Shift>1", "<Primary><Alt><Shift>2",
                                                        "<Primary><Alt><Shift>3", "<Primary><Alt><Shift>4",
                                                        "<Primary><Alt><Shift>5", "<Primary><Alt><Shift>6",
                                                        "<Primary><Alt><Shift>7", "<Primary><Alt><Shift>8",
                                                        "<Primary><Alt><Shift>9", "", "", "<Primary><Alt>m"}));
    // New has Shift in its key because plain Primary-N belongs to the first type in Add.
    EXPECT_EQ(item({"File", "New"})->accelerator(), "<Primary><Shift>n");

    // An Add item is enabled when its type (the last one of that label) may be added.
    push("nativeBroadcast:PUSH_TYPES_TO_NATIVE", "types",
         *JsonParse(R"([{"id":"A","label":"Event"},{"id":"B","label":"Event"},{"id":"C","label":"Era"},{"label":7}])"));
    // The entry whose label is a number and which has no id gives no item. The two with the label
    // "Event" both stay, in the order sent.
    EXPECT_EQ(Titles({"Item", "Add"}), (std::vector<std::string>{"Event", "Event", "Era", "Calendar Marker"}));
    // An item knows its type by label, and for "Event" the last entry, B, counts. With A and C
    // allowed, Event is therefore disabled although A is in the list; with just B allowed, it is
    // enabled.
    push("nativeBroadcast:UPDATE_NATIVE_MENUS", "enabledAddTypes", *JsonParse(R"(["A","C"])"));
    EXPECT_FALSE(item({"Item", "Add", "Event"})->isEnabled());
    EXPECT_TRUE(item({"Item", "Add", "Era"})->isEnabled());
    push("nativeBroadcast:UPDATE_NATIVE_MENUS", "enabledAddTypes", *JsonParse(R"(["B"])"));
    EXPECT_TRUE(item({"Item", "Add", "Event"})->isEnabled());
    EXPECT_FALSE(item({"Item", "Add", "Era"})->isEnabled());
    // Calendar Marker is not a type, so the list of allowed types does not touch it.
    EXPECT_TRUE(item({"Item", "Add", "Calendar Marker"})->isEnabled());

    // The same lists again leave the items as they are.
    const auto shown = item({"Item", "Add", "Era"});
    // This list lacks the unusable entry of the first one and still counts as the same, so the
    // comparison is between the usable entries.
    push("nativeBroadcast:PUSH_TYPES_TO_NATIVE", "types",
         *JsonParse(R"([{"id":"A","label":"Event"},{"id":"B","label":"Event"},{"id":"C","label":"Era"}])"));
    EXPECT_EQ(item({"Item", "Add", "Era"}), shown);

    auto mindmaps = [](int count) {
        Json::Value list(Json::arrayValue);
        for (int i = 0; i < count; ++i) {
            Json::Value mindmap;
            mindmap["id"] = "M" + std::to_string(i);
            mindmap["label"] = "Map " + std::to_string(i);
            list.append(mindmap);
        }
        return list;
    };
    for (int count : {0, 1, 9, 12}) {
        SCOPED_TRACE(count);
        // The items are read after the push, because the push may rebuild the submenu.
        push("nativeBroadcast:PUSH_MINDMAPS_TO_NATIVE", "mindmaps", mindmaps(count));
        const auto& items = menu().submenuAtPath({"View", "Mindmap"})->items();
        // Without mindmaps the entry that creates one has the key to itself. The loop goes on from
        // here, since the checks below would otherwise look at index -1.
        if (count == 0) {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0]->title(), "Create New Mindmap");
            EXPECT_EQ(items[0]->accelerator(), "<Primary>6");
            continue;
        }
        // The maps come first, then a separator and the creating entry, hence count plus 2. The
        // key moves from the creating entry to the first map.
        ASSERT_EQ(items.size(), static_cast<std::size_t>(count) + 2);
        EXPECT_EQ(items[0]->accelerator(), "<Primary>6");
        // With a single map the last one is also the first and has the key; with 9 or 12 the last
        // has none.
        EXPECT_EQ(items[count - 1]->accelerator(), count == 1 ? "<Primary>6" : "");
        EXPECT_TRUE(items[count]->isSeparator());
        EXPECT_EQ(items[count + 1]->title(), "Create New Mindmap");
        EXPECT_EQ(items[count + 1]->accelerator(), "");
        EXPECT_TRUE(items[0]->isEnabled());
    }
    // A missing list clears it.
    Page(*document, R"({"msg":"nativeBroadcast:PUSH_MINDMAPS_TO_NATIVE"})");
    EXPECT_EQ(Titles({"View", "Mindmap"}), std::vector<std::string>{"Create New Mindmap"});

    // The menus show the lists of the window that becomes main.
    auto other = OpenDocument();
    // The new window has become main and its page has sent no types yet, so Add shows just the
    // fixed entry.
    EXPECT_EQ(Titles({"Item", "Add"}), std::vector<std::string>{"Calendar Marker"});
    // Going inactive and active again makes the first window main. Its lists were kept with the
    // document, so the menu is filled again without a new message from the page.
    windowOf(*document)->setActive(false);
    windowOf(*document)->setActive(true);
    EXPECT_EQ(Titles({"Item", "Add"}), (std::vector<std::string>{"Event", "Event", "Era", "Calendar Marker"}));
}
OSTREL_GCC_FALSE_POSITIVE_END

// A false positive of GCC 12 on the table of commands with data (support/GccFalsePositives.h).
OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wmaybe-uninitialized")
TEST_F(MenuStateTest, EachCommandSendsItsMessage) {
    auto document = OpenDocument();
    Page(*document, kOpenState);
    // The counts and sync are set so that undo, redo and sync are available; the loop below sends
    // those commands too.
    document->setCounts(1, 1);
    document->setSyncEnabled(true);
    struct Case {
        const char* action;
        const char* message;
    };
    // Commands that carry no data: each sends one message, whose name is the second column after
    // the "nativeComms:" prefix. A new menu command of this kind belongs in this table, or the
    // check of the whole menu below fails.
    const Case forwards[] = {
        {"showPreferences:", "SHOW_PREFERENCES"},
        {"showAbout:", "SHOW_ABOUT"},
        {"showBackups:", "SHOW_BACKUP"},
        {"saveAsTemplate:", "SHOW_SAVE_TEMPLATE_MODAL"},
        {"exportDocumentAsCsv:", "FILE_EXPORT_CSV"},
        {"exportDocumentAsTsf:", "FILE_EXPORT_TSF"},
        {"exportImage:", "FILE_EXPORT_IMAGE"},
        {"printDocument:", "FILE_PRINT"},
        {"storeLinksAsRelativePaths:", "STORE_LINKS_AS_RELATIVE"},
        {"storeLinksAsAbsolutePaths:", "STORE_LINKS_AS_ABSOLUTE"},
        {"undoBypass:", "UNDO"},
        {"redoBypass:", "REDO"},
        {"showSearch:", "OPEN_SEARCH"},
        {"showSearchAndReplace:", "OPEN_SEARCH_AND_REPLACE"},
        {"showVeradure:", "SHOW_VERADURE"},
        {"showSpreadsheet:", "SHOW_SPREADSHEET"},
        {"showNarrative:", "SHOW_NARRATIVE"},
        {"showOutline:", "SHOW_OUTLINE"},
        {"showSubway:", "SHOW_SUBWAY"},
        {"showRelationships:", "SHOW_RELATIONSHIPS"},
        {"showNewMindmap:", "SHOW_NEW_MINDMAP"},
        {"splitVertically:", "SPLIT_VERTICALLY"},
        {"splitHorizontally:", "SPLIT_HORIZONTALLY"},
        {"addSplitTop:", "ADD_SPLIT_TOP"},
        {"addSplitBottom:", "ADD_SPLIT_BOTTOM"},
        {"addSplitLeft:", "ADD_SPLIT_LEFT"},
        {"addSplitRight:", "ADD_SPLIT_RIGHT"},
        {"closeSplit:", "CLOSE_SPLIT"},
        {"closeOtherSplits:", "CLOSE_OTHER_SPLITS"},
        {"expandParentItem:", "EXPAND_PARENT_ITEM"},
        {"collapseParentItem:", "COLLAPSE_PARENT_ITEM"},
        {"expandAllGroups:", "EXPAND_ALL_GROUPS"},
        {"collapseAllGroups:", "COLLAPSE_ALL_GROUPS"},
        {"showCalendarMarkers:", "SHOW_CALENDAR_MARKERS"},
        {"toggleInspector:", "TOGGLE_INSPECTOR"},
        {"showInspectorRangeTab:", "SHOW_INSPECTOR_RANGE_TAB"},
        {"showInspectorConstraintsTab:", "SHOW_INSPECTOR_CONSTRAINTS_TAB"},
        {"showInspectorRelationshipsTab:", "SHOW_INSPECTOR_RELATIONSHIPS_TAB"},
        {"showInspectorPropertiesTab:", "SHOW_INSPECTOR_PROPERTIES_TAB"},
        {"showInspectorAttachmentsTab:", "SHOW_INSPECTOR_ATTACHMENTS_TAB"},
        {"toggleNotifications:", "TOGGLE_NOTIFICATIONS"},
        {"toggleCalendarMarkers:", "TOGGLE_CALENDAR_MARKERS"},
        {"toggleGlobalFilter:", "TOGGLE_GLOBAL_FILTER"},
        {"toggleLocalFilter:", "TOGGLE_LOCAL_FILTER"},
        {"clearGlobalFilter:", "CLEAR_GLOBAL_FILTER"},
        {"clearLocalFilter:", "CLEAR_LOCAL_FILTER"},
        {"showSettings:", "SHOW_SETTINGS"},
        {"automaticallyToggleInspector:", "SET_INSPECTOR_REVEAL_AUTOMATIC"},
        {"alwaysShowInspector:", "SET_INSPECTOR_REVEAL_ALWAYS_SHOW"},
        {"alwaysHideInspector:", "SET_INSPECTOR_REVEAL_ALWAYS_HIDE"},
        {"useTextSizeSmall:", "USE_TEXT_SIZE_SMALL"},
        {"useTextSizeMedium:", "USE_TEXT_SIZE_MEDIUM"},
        {"useTextSizeLarge:", "USE_TEXT_SIZE_LARGE"},
        {"useTextSizeXLarge:", "USE_TEXT_SIZE_XLARGE"},
        {"useTextSizeXXLarge:", "USE_TEXT_SIZE_XXLARGE"},
        {"switchFocus:", "SWITCH_FOCUS"},
        {"scrollToDate:", "SCROLL_TO_DATE"},
        {"scrollToSelection:", "SCROLL_TO_SELECTION"},
        {"selectFirstItem:", "SELECT_FIRST_ITEM"},
        {"selectPreviousItem:", "SELECT_PREVIOUS_ITEM"},
        {"selectNextItem:", "SELECT_NEXT_ITEM"},
        {"selectLastItem:", "SELECT_LAST_ITEM"},
        {"selectAllBeforeCurrentSelection:", "SELECT_ALL_BEFORE_CURRENT_SELECTION"},
        {"selectAllAfterCurrentSelection:", "SELECT_ALL_AFTER_CURRENT_SELECTION"},
        {"addCalendarMarker:", "ADD_CALENDAR_MARKER"},
        {"permanentDeleteItem:", "PERMANENT_DELETE"},
        {"removeItemFromView:", "REMOVE_FROM_VIEW"},
        {"shiftItemsBy:", "SHIFT_ITEMS_BY"},
        {"makeConsecutive:", "MAKE_CONSECUTIVE"},
        {"makeDependent:", "MAKE_DEPENDENT"},
        {"removeDependencies:", "REMOVE_DEPENDENCIES"},
        {"embedInNewParent:", "EMBED_IN_NEW_PARENT"},
        {"embedInNarrativeFolder:", "EMBED_IN_NARRATIVE_FOLDER"},
        {"toggleSyncBinder:", "TOGGLE_SYNC_BINDER"},
        {"showSyncSettings:", "OPEN_SYNC_SETTINGS"},
        {"syncNow:", "EXECUTE_SYNC"},
        {"showTutorial:", "SHOW_TUTORIAL"},
    };
    // Drops what opening the window sent, so that the first command is compared with its own
    // message alone.
    Sent(*document);
    std::set<std::string> reached;
    for (const Case& c : forwards) {
        SCOPED_TRACE(c.action);
        EXPECT_TRUE(application_->sendAction(c.action, 0));
        // The list must hold this one statement, so a command that sends twice or sends something
        // extra fails as well.
        EXPECT_EQ(Sent(*document), std::vector<std::string>{MakeNativeCommsStatement(std::string("nativeComms:") + c.message, "")});
        reached.insert(c.action);
    }
    // Every item of the menu whose action goes to the page is one of them, or sends data.
    menu().forEachItem([&](const std::shared_ptr<kit::MenuItem>& entry) {
        const std::string& action = entry->action();
        // Items the window does not answer to, such as the application's own, are passed over, as
        // are those the table has already covered.
        if (!document->respondsToAction(action) || reached.count(action)) return;
        // The commands that send data, open a panel, act on the focused field or, like
        // showBookmarks:, send nothing. An action that the window answers to and that is in
        // neither list fails the test, so a new menu item cannot go unnoticed.
        static const Actions kOthers = {"showMindmap:", "showItemList:", "addItem:", "setWorkViewZoom:",
                                        "setWorkViewZoomRelative:", "selectAllBypass:", "importCsv:", "showBookmarks:",
                                        "cut:", "copy:", "paste:", "saveDocument:", "saveDocumentAs:",
                                        "saveDocumentTo:", "duplicateDocument:", "renameDocument:", "moveDocument:",
                                        "revertDocumentToSaved:"};
        EXPECT_TRUE(kOthers.count(action)) << action;
    });

    // Commands with data: the last list entry of the item's title, the item's tag.
    Page(*document, R"({"msg":"nativeBroadcast:PUSH_TYPES_TO_NATIVE","types":[{"id":"T1","label":"Event","showOnSidebar":true},
        {"id":"T2","label":"Event","showOnSidebar":true}]})");
    // Both entries have the same label on purpose: the menu hands over a title, and of equal
    // titles the last one counts, here M2.
    Page(*document, R"({"msg":"nativeBroadcast:PUSH_MINDMAPS_TO_NATIVE","mindmaps":[{"id":"M1","label":"Plot"},{"id":"M2","label":"Plot"}]})");
    Sent(*document);
    // The sender carries an item's title and tag. The title finds an entry of a list, and the tag
    // is the number that the zoom commands send.
    struct DataCase {
        const char* action;
        kit::ActionSender sender;
        std::vector<std::string> sent;
    };
    // A title that is in no list, "Gone", sends nothing, yet the action still counts as handled.
    // Tags are sent as decimal text with their sign, so zooming out sends "-10".
    const DataCase withData[] = {
        {"showMindmap:", {"Plot", 0}, {MakeNativeCommsStatement("nativeComms:SHOW_MINDMAP", "M2")}},
        {"showItemList:", {"Event", 0}, {MakeNativeCommsStatement("nativeComms:SHOW_ITEM_LIST", "T2")}},
        {"addItem:", {"Event", 0}, {MakeNativeCommsStatement("nativeComms:ADD_ITEM", "T2")}},
        {"addItem:", {"Gone", 0}, {}},
        {"showMindmap:", {"Gone", 0}, {}},
        {"setWorkViewZoom:", {"150%", 150}, {MakeNativeCommsStatement("nativeComms:SET_FONT_PERCENTAGE", "150")}},
        {"setWorkViewZoomRelative:", {"Zoom Out", -10},
         {MakeNativeCommsStatement("nativeComms:SET_FONT_PERCENTAGE_RELATIVE", "-10")}},
        {"selectAllBypass:", {}, {MakeNativeCommsStatement("nativeComms:SELECT_ALL", "")}},
        {"showBookmarks:", {}, {}},
    };
    for (const DataCase& c : withData) {
        SCOPED_TRACE(std::string(c.action) + " " + c.sender.title);
        EXPECT_TRUE(application_->sendAction(c.action, c.sender));
        EXPECT_EQ(Sent(*document), c.sent);
    }
    // The menu's own items send what their titles and tags say.
    Sent(*document);
    // Here the sender comes from the menu's own item rather than from the test, so the item must
    // carry the tag 75 itself.
    EXPECT_TRUE(application_->sendAction("setWorkViewZoom:", item({"View", "Workview Zoom", "75%"})->sender()));
    EXPECT_TRUE(application_->sendAction("addItem:", item({"Item", "Add", "Event"})->sender()));
    EXPECT_EQ(Sent(*document), (std::vector<std::string>{MakeNativeCommsStatement("nativeComms:SET_FONT_PERCENTAGE", "75"),
                                                         MakeNativeCommsStatement("nativeComms:ADD_ITEM", "T2")}));

    // With an editable field focused, Select All and the clipboard items are the field's; no message.
    Page(*document, R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":true})");
    // Drops whatever the focus report may have sent, so that the emptiness checked below is about
    // the four commands.
    Sent(*document);
    for (const char* action : {"selectAllBypass:", "cut:", "copy:", "paste:"}) application_->sendAction(action, 0);
    EXPECT_TRUE(Sent(*document).empty());
    using kit::EditingCommand;
    // The list covers the whole life of the view. The earlier Select All, sent without a focused
    // field, is not in it because it went to the page as a message.
    EXPECT_EQ(viewOf(*document)->editingCommands(), (std::vector<EditingCommand>{EditingCommand::SelectAll, EditingCommand::Cut,
                                                                                EditingCommand::Copy, EditingCommand::Paste}));
}
OSTREL_GCC_FALSE_POSITIVE_END

TEST_F(MenuStateTest, TheFileMenusDocumentCommandsRunOnTheDocument) {
    auto document = OpenDocument();
    Page(*document, kOpenState);
    // Each asks its question as a sheet of the window; cancelled here.
    auto asked = [&](const char* action) -> std::string {
        // Sends the command, runs the queue so that the question can appear, cancels it and
        // returns a short text that names what was asked. Two questions at once also read as
        // "nothing", since exactly one is expected.
        EXPECT_TRUE(application_->sendAction(action, 0)) << action;
        queue_->runUntilIdle();
        const auto pending = dialogs_->pending();
        if (pending.size() != 1) return "nothing";
        EXPECT_EQ(pending[0].parent.lock(), document->mainWindow());
        // pending is the lambda's own copy, so save and alert still point to valid requests after
        // the dialog has been answered.
        if (const auto* save = std::get_if<kit::SavePanelRequest>(&pending[0].request)) {
            dialogs_->answerSavePanel(std::nullopt);
            queue_->runUntilIdle();
            return "save panel " + save->title;
        }
        if (const auto* alert = std::get_if<kit::AlertRequest>(&pending[0].request)) {
            // The button after the first, so the alert is declined and the document is not
            // reverted.
            dialogs_->answerAlert(kit::Dialogs::kFirstButton + 1);
            queue_->runUntilIdle();
            return "alert " + alert->buttons.front();
        }
        return "other";
    };
    EXPECT_EQ(asked("renameDocument:"), "save panel Rename");
    EXPECT_EQ(asked("moveDocument:"), "save panel Move To");
    EXPECT_EQ(asked("revertDocumentToSaved:"), "alert Revert");
    // Which question these two ask is left open; the test only requires that one appears.
    EXPECT_NE(asked("saveDocumentAs:"), "nothing");
    EXPECT_NE(asked("saveDocumentTo:"), "nothing");
    // Without a file, Save and Rename first ask where the document goes.
    document->setFileURL(std::nullopt);
    const std::string untitledSave = asked("saveDocument:");
    EXPECT_NE(untitledSave, "nothing");
    // With no file there is nothing to rename, so the command must ask the same question as Save.
    EXPECT_EQ(asked("renameDocument:"), untitledSave);
    EXPECT_TRUE(dialogs_->pending().empty());
}

TEST_F(MenuStateTest, TutorialStateAndServerAddressWaitForThePage) {
    auto document = OpenDocument();
    // The steps are read from the defaults when the document is told of the change; the call
    // itself carries no list.
    kit::UserDefaults::standard()->setString("intro,sidebar", "completedTutorialSteps");
    Sent(*document);
    // The page has not reported itself ready, so none of the three may send anything yet.
    document->completedTutorialStepsChanged();
    document->setTutorialSilenced();
    document->webServerDidRestart(5000);
    EXPECT_TRUE(Sent(*document).empty());

    // From here on the page counts as ready. What this step sends by itself is dropped in the next
    // line, so the final list holds just the calls after it.
    document->webAppIsInitialized();
    Sent(*document);
    document->completedTutorialStepsChanged();
    document->setTutorialSilenced();  // not silenced: nothing
    // The silenced flag is read at the time of the call: the call above sent nothing, and the next
    // one sends its message.
    kit::UserDefaults::standard()->setBool(true, "tutorialSilenced");
    document->setTutorialSilenced();
    document->webServerDidRestart(5000);
    // The messages come in the order of the calls. The address sent has port 4242 although 5000
    // was passed, so it is not built from the argument. The steps and the address travel as
    // Base64, and the silenced message has no data.
    EXPECT_EQ(Sent(*document),
              (std::vector<std::string>{
                  MakeNativeCommsStatement("nativeComms:SET_COMPLETED_TUTORIAL_STEPS", Base64EncodeString("intro,sidebar")),
                  MakeNativeCommsStatement("nativeComms:SET_TUTORIAL_SILENCED", ""),
                  MakeNativeCommsStatement("nativeComms:SET_FONT_SERVER_URL", Base64EncodeString("http://127.0.0.1:4242/"))}));
}

TEST_F(MenuStateTest, ImportingDelimitedTextSendsItAsUtf8) {
    auto document = OpenDocument();
    // Runs one import from the command to the answer and returns what the page was sent; no path
    // means a cancelled panel. The queue is not run, so reading, converting and sending must be
    // done when the answer returns.
    auto import = [&](const std::optional<std::string>& path) {
        Sent(*document);
        EXPECT_TRUE(application_->sendAction("importCsv:", 0));
        const auto pending = dialogs_->pending();
        EXPECT_EQ(pending.size(), 1u);
        // Leaves before pending[0] is used; the EXPECT above has already reported the failure.
        if (pending.empty()) return std::vector<std::string>{};
        const auto* panel = std::get_if<kit::OpenPanelRequest>(&pending[0].request);
        EXPECT_NE(panel, nullptr);
        if (panel != nullptr) {
            EXPECT_EQ(panel->allowedExtensions, (std::vector<std::string>{"csv", "tsv", "txt"}));
            EXPECT_FALSE(panel->allowsMultipleSelection);
        }
        EXPECT_EQ(pending[0].parent.lock(), document->mainWindow());
        // A panel answered with an empty list of files is a cancelled one.
        dialogs_->answerOpenPanel(path ? std::vector<std::string>{*path} : std::vector<std::string>{});
        return Sent(*document);
    };
    // "Name;Année" in UTF-16 with its mark.
    const std::string utf16("\xFF\xFEN\0a\0m\0e\0;\0A\0n\0n\0\xE9\0e\0", 22);
    // The 22 bytes are the mark FF FE, which says low byte first, and ten characters of two bytes
    // each. The length is given because every second byte after the mark is zero and would end a C
    // string.
    WriteWholeFile(temp_.file("wide.csv"), utf16);
    // The accented letter is E9 00 in the file and must arrive as C3 A9. The last "e" is a literal
    // of its own, because it would otherwise be read as another digit of the \xA9 before it.
    EXPECT_EQ(import(temp_.file("wide.csv")),
              std::vector<std::string>{MakeNativeCommsStatement("nativeComms:IMPORT_CSV_DATA", Base64EncodeString("Name;Ann\xC3\xA9" "e"))});
    EXPECT_TRUE(dialogs_->pending().empty());

    // Cancelled: nothing sent, nothing waiting, the document free for its saves.
    EXPECT_TRUE(import(std::nullopt).empty());
    EXPECT_TRUE(dialogs_->pending().empty());
    // An activity left open by the cancelled panel would hold up the document's later saves.
    EXPECT_FALSE(document->isPerformingActivity());

    // A pipe is refused at once, without waiting for a writer.
    ASSERT_EQ(::mkfifo(temp_.file("pipe.csv").c_str(), 0600), 0);
    EXPECT_TRUE(import(temp_.file("pipe.csv")).empty());
    // The refusal is shown as an alert. It is answered before the next import, which expects its
    // open panel to be the one dialog waiting.
    ASSERT_EQ(dialogs_->pending().size(), 1u);
    dialogs_->answerAlert(kit::Dialogs::kFirstButton);

    // No data, and a file that cannot be read: an alert on the window, nothing sent.
    WriteWholeFile(temp_.file("empty.csv"), "");
    // An empty file can be read without error, so it has its own message instead of that of a
    // failed read.
    EXPECT_TRUE(import(temp_.file("empty.csv")).empty());
    ASSERT_EQ(dialogs_->pending().size(), 1u);
    // A copy, because pending() is asked again below and the alert is answered in between.
    auto alert = std::get<kit::AlertRequest>(dialogs_->pending()[0].request);
    EXPECT_EQ(alert.messageText, "Ostrel Sendral");
    EXPECT_EQ(alert.informativeText, "The selected file contains no data");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(dialogs_->pending()[0].parent.lock(), document->mainWindow());
    dialogs_->answerAlert(kit::Dialogs::kFirstButton);

    EXPECT_TRUE(import(temp_.file("missing.csv")).empty());
    ASSERT_EQ(dialogs_->pending().size(), 1u);
    alert = std::get<kit::AlertRequest>(dialogs_->pending()[0].request);
    // The alert names the file. The reason comes with it, but its wording is not fixed here, only
    // that there is one.
    EXPECT_NE(alert.messageText.find("missing.csv"), std::string::npos);
    EXPECT_FALSE(alert.informativeText.empty());
    dialogs_->answerAlert(kit::Dialogs::kFirstButton);
    EXPECT_FALSE(document->isPerformingActivity());
    // The window goes on answering.
    EXPECT_TRUE(application_->sendAction("showAbout:", 0));
    EXPECT_EQ(Sent(*document).size(), 1u);
}

}  // namespace
}  // namespace app_test
