// The window's side of the main menu: the answers to menu validation (fixed
// sets of actions disabled in given states, then per-action rules), the
// three menus rebuilt from the page's lists, the zoom, inspector and
// link-path check marks, and the menu commands, almost all of which go to
// the page as one message.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "App/DisabledMenuItems.h"
#include "App/DocumentSurroundings.h"
#include "App/MacDocument.h"
#include "App/MainMenu.h"
#include "App/PageRequests.h"
#include "Foundation/DetectedTextEncoding.h"
#include "Foundation/PathComponents.h"
#include "Util/JsonUtils.h"
#include "Util/SafeFiles.h"
#include "WebBridge/MessageNames.h"
#include "WebBridge/MessagePayloads.h"
#include "kit/Application.h"
#include "kit/Dialogs.h"
#include "kit/DocumentController.h"
#include "kit/Menu.h"

namespace {

namespace Out = OutgoingMessage;

// One row of the forwarding table. The message is only a view, so it has to name text that lives
// as long as the program, as the constants of OutgoingMessage in the table do.
struct Forward {
    const char* action;
    std::string_view message;
};

// The commands the page carries out, each sent as one message without data.
constexpr Forward kForwards[] = {
    {"showPreferences:", Out::kShowPreferences},
    {"showAbout:", Out::kShowAbout},
    {"showBackups:", Out::kShowBackup},
    {"saveAsTemplate:", Out::kShowSaveTemplateModal},
    {"exportDocumentAsCsv:", Out::kFileExportCsv},
    {"exportDocumentAsTsf:", Out::kFileExportTsf},
    {"exportImage:", Out::kFileExportImage},
    {"printDocument:", Out::kFilePrint},
    {"storeLinksAsRelativePaths:", Out::kStoreLinksAsRelative},
    {"storeLinksAsAbsolutePaths:", Out::kStoreLinksAsAbsolute},
    {"undoBypass:", Out::kUndo},
    {"redoBypass:", Out::kRedo},
    {"showSearch:", Out::kOpenSearch},
    {"showSearchAndReplace:", Out::kOpenSearchAndReplace},
    {"showVeradure:", Out::kShowVeradure},
    {"showSpreadsheet:", Out::kShowSpreadsheet},
    {"showNarrative:", Out::kShowNarrative},
    {"showOutline:", Out::kShowOutline},
    {"showSubway:", Out::kShowSubway},
    {"showRelationships:", Out::kShowRelationships},
    {"showNewMindmap:", Out::kShowNewMindmap},
    {"splitVertically:", Out::kSplitVertically},
    {"splitHorizontally:", Out::kSplitHorizontally},
    {"addSplitTop:", Out::kAddSplitTop},
    {"addSplitBottom:", Out::kAddSplitBottom},
    {"addSplitLeft:", Out::kAddSplitLeft},
    {"addSplitRight:", Out::kAddSplitRight},
    {"closeSplit:", Out::kCloseSplit},
    {"closeOtherSplits:", Out::kCloseOtherSplits},
    {"expandParentItem:", Out::kExpandParentItem},
    {"collapseParentItem:", Out::kCollapseParentItem},
    {"expandAllGroups:", Out::kExpandAllGroups},
    {"collapseAllGroups:", Out::kCollapseAllGroups},
    {"showCalendarMarkers:", Out::kShowCalendarMarkers},
    {"toggleInspector:", Out::kToggleInspector},
    {"showInspectorRangeTab:", Out::kShowInspectorRangeTab},
    {"showInspectorConstraintsTab:", Out::kShowInspectorConstraintsTab},
    {"showInspectorRelationshipsTab:", Out::kShowInspectorRelationshipsTab},
    {"showInspectorPropertiesTab:", Out::kShowInspectorPropertiesTab},
    {"showInspectorAttachmentsTab:", Out::kShowInspectorAttachmentsTab},
    {"toggleNotifications:", Out::kToggleNotifications},
    {"toggleCalendarMarkers:", Out::kToggleCalendarMarkers},
    {"toggleGlobalFilter:", Out::kToggleGlobalFilter},
    {"toggleLocalFilter:", Out::kToggleLocalFilter},
    {"clearGlobalFilter:", Out::kClearGlobalFilter},
    {"clearLocalFilter:", Out::kClearLocalFilter},
    {"showSettings:", Out::kShowSettings},
    {"automaticallyToggleInspector:", Out::kSetInspectorRevealAutomatic},
    {"alwaysShowInspector:", Out::kSetInspectorRevealAlwaysShow},
    {"alwaysHideInspector:", Out::kSetInspectorRevealAlwaysHide},
    {"useTextSizeSmall:", Out::kUseTextSizeSmall},
    {"useTextSizeMedium:", Out::kUseTextSizeMedium},
    {"useTextSizeLarge:", Out::kUseTextSizeLarge},
    {"useTextSizeXLarge:", Out::kUseTextSizeXlarge},
    {"useTextSizeXXLarge:", Out::kUseTextSizeXxlarge},
    {"switchFocus:", Out::kSwitchFocus},
    {"scrollToDate:", Out::kScrollToDate},
    {"scrollToSelection:", Out::kScrollToSelection},
    {"selectFirstItem:", Out::kSelectFirstItem},
    {"selectPreviousItem:", Out::kSelectPreviousItem},
    {"selectNextItem:", Out::kSelectNextItem},
    {"selectLastItem:", Out::kSelectLastItem},
    {"selectAllBeforeCurrentSelection:", Out::kSelectAllBeforeCurrentSelection},
    {"selectAllAfterCurrentSelection:", Out::kSelectAllAfterCurrentSelection},
    {"addCalendarMarker:", Out::kAddCalendarMarker},
    {"permanentDeleteItem:", Out::kPermanentDelete},
    {"removeItemFromView:", Out::kRemoveFromView},
    {"shiftItemsBy:", Out::kShiftItemsBy},
    {"makeConsecutive:", Out::kMakeConsecutive},
    {"makeDependent:", Out::kMakeDependent},
    {"removeDependencies:", Out::kRemoveDependencies},
    {"embedInNewParent:", Out::kEmbedInNewParent},
    {"embedInNarrativeFolder:", Out::kEmbedInNarrativeFolder},
    {"toggleSyncBinder:", Out::kToggleSyncBinder},
    {"showSyncSettings:", Out::kOpenSyncSettings},
    {"syncNow:", Out::kExecuteSync},
    {"showTutorial:", Out::kShowTutorial},
};

// Commands with work of their own, and the editing commands of the focused
// field that the menu and the page's requests send down the chain.
constexpr const char* kOwnActions[] = {
    "showMindmap:", "showItemList:", "addItem:", "setWorkViewZoom:", "setWorkViewZoomRelative:", "selectAllBypass:",
    "importCsv:", "showBookmarks:", "cut:", "copy:", "paste:", "selectAll:",
};

// The document system's commands of the File menu.
constexpr const char* kDocumentActions[] = {"saveDocument:", "saveDocumentAs:", "saveDocumentTo:", "duplicateDocument:",
                                            "renameDocument:", "moveDocument:", "revertDocumentToSaved:"};

// Ties a menu action to the command the web view runs for it. The rows are read by the last branch
// of performMenuAction.
struct EditingAction {
    const char* action;
    kit::EditingCommand command;
};
// These four actions stand in kOwnActions as well. A row added only here would never be reached,
// because respondsToAction would turn the action away first.
constexpr EditingAction kEditingActions[] = {{"cut:", kit::EditingCommand::Cut},
                                             {"copy:", kit::EditingCommand::Copy},
                                             {"paste:", kit::EditingCommand::Paste},
                                             {"selectAll:", kit::EditingCommand::SelectAll}};

// Searches the table from the top and gives a pointer into it, which stays valid for good; null
// means the action is no plain forward. Both respondsToAction and performMenuAction ask here, so
// one new row in kForwards makes a command known to validation and to execution alike.
const Forward* ForwardFor(const std::string& action) {
    for (const Forward& forward : kForwards) {
        if (action == forward.action) return &forward;
    }
    return nullptr;
}

// Cuts a number from the page down to a long, towards zero: 125.9 becomes 125 and -0.5 becomes 0.
// What a long cannot hold gives no value instead of a wrong one.
std::optional<long> WholeNumber(double value) {
    // NaN has to leave here: it compares false with both limits below, and casting it to long is
    // undefined.
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // The two limits are tested differently on purpose. With a 64-bit long the minimum is exactly
    // -2^63 as a double, but the maximum, 2^63 - 1, rounds up to 2^63, which no longer fits; hence
    // the upper test also refuses equality.
    if (whole < static_cast<double>(std::numeric_limits<long>::min()) ||
        whole >= static_cast<double>(std::numeric_limits<long>::max())) {
        return std::nullopt;
    }
    return static_cast<long>(whole);
}

// Primary, then Primary-Alt-Shift with the index as the key; a key is one
// character, so from the tenth on there is none.
std::string AddItemAccelerator(Json::ArrayIndex index) {
    // The index counts from 0, so the first type of the page's list gets the plain key.
    if (index == 0) return "<Primary>n";
    // Index 1 gives "<Primary><Alt><Shift>1" and index 9 the same with 9. Index 10 would need two
    // characters and falls through to the empty accelerator.
    if (index <= 9) return "<Primary><Alt><Shift>" + std::to_string(index);
    return {};
}

// The chosen file's text in UTF-8; none, with the error filled in, when it
// cannot be read.
std::optional<std::string> ReadImportedText(const std::string& path, kit::DocumentError& error) {
    // Fills the caller's error and returns the empty result in one step, so each failure below is
    // a single return. The message shows only the last part of the path; the reason says what went
    // wrong.
    auto fail = [&](const std::string& reason) -> std::optional<std::string> {
        error = {"OstrelSendral", 0, "The file \u201C" + LastPathComponent(path) + "\u201D couldn\u2019t be opened.", reason};
        return std::nullopt;
    };
    // A pipe or a device chosen in the panel would hold up the read.
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes. errno is read at once,
    // before another call can change it.
    if (::stat(path.c_str(), &info) != 0) return fail(std::strerror(errno));
    // No system call has failed at this point, so errno says nothing; a fitting code is chosen by
    // hand to get the reason's wording, one for folders and one for everything else that is not a
    // regular file.
    if (!S_ISREG(info.st_mode)) return fail(std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    int code = 0;
    const std::optional<std::string> bytes = ReadFileContents(path, &code);
    if (!bytes) return fail(std::strerror(code));
    std::optional<std::string> text = TextWithDetectedEncoding(*bytes);
    if (!text) return fail("The text encoding of its contents can\u2019t be determined.");
    return text;
}

// Ends in one of three ways: an error shown on the document's window, a notice that the file holds
// nothing, or the text sent to the page. Empty text is kept apart from a failed read, which is why
// ReadImportedText returns an optional and not just a string.
void ImportTextFile(MacDocument& document, const std::string& path) {
    kit::DocumentError error;
    const std::optional<std::string> text = ReadImportedText(path, error);
    if (!text) {
        kit::DocumentController::presentError(error, document.mainWindow());
    } else if (text->empty()) {
        document.showAlertWithMessage("The selected file contains no data", nullptr);
    } else {
        SendToPage(document, OutgoingMessage::kImportCsvData, Base64TextPayload(*text));
    }
}

// What a save leaves may change which File items apply.
void ValidateMenusAfterSave(const std::optional<kit::DocumentError>&) { kit::Application::shared()->validateMenus(); }

// Anything but an array, such as a list that is still null, holds nothing. Entries that are not
// strings are passed over before asString is called, since that call throws for arrays and
// objects. The comparison is exact, including case.
bool ListHoldsText(const Json::Value& list, const std::string& text) {
    if (!list.isArray()) return false;
    for (const Json::Value& entry : list) {
        if (entry.isString() && entry.asString() == text) return true;
    }
    return false;
}

}  // namespace

// ---- Set-up

void MacDocument::buildDisabledMenuItemLists() { disabledMenuItems_ = DisabledMenuItems::shared(); }

// Falls back to the shared sets while buildDisabledMenuItemLists has not run, so validation can be
// asked at any time without a null check of its own.
const DisabledMenuItems& MacDocument::disabledMenuItems() const {
    return disabledMenuItems_ ? *disabledMenuItems_ : *DisabledMenuItems::shared();
}

// Connects the window to performMenuAction and validateMenuItem. Needs the window to exist,
// otherwise nothing is installed. Both handlers hold the document weakly, so that a handler stored
// in the window does not keep a closed document alive.
void MacDocument::installMenuHandlers() {
    if (!mainWindow_) return;
    const std::weak_ptr<MacDocument> weak = weakSelf();
    mainWindow_->setActionResponder([weak](const std::string& action, const kit::ActionSender& sender) {
        const auto self = weak.lock();
        // A document that is gone reports the action as not handled.
        return self && self->performMenuAction(action, sender);
    });
    mainWindow_->setMenuValidator([weak](kit::MenuItem& item) -> std::optional<bool> {
        const auto self = weak.lock();
        // No value means "no opinion", which is different from false: false would disable the item
        // on behalf of a document that no longer exists.
        return self ? self->validateMenuItem(item) : std::nullopt;
    });
}

void MacDocument::refreshMenusAsMainWindow() {
    if (cleanupComplete_) return;
    updateTypeMenus();
    updateMindmapMenu();
    if (const std::shared_ptr<DocumentSurroundings> around = surroundings()) around->updateApplicationMenus();
}

// ---- Validation

bool MacDocument::respondsToAction(const std::string& action) const {
    // The document answers for the union of the three tables. validateMenuItem gives no opinion
    // and performMenuAction returns false for an action in none of them, so a new command needs an
    // entry in one before its branch can run.
    if (ForwardFor(action) != nullptr) return true;
    for (const char* own : kOwnActions) {
        if (action == own) return true;
    }
    for (const char* own : kDocumentActions) {
        if (action == own) return true;
    }
    return false;
}

// Gives no value for an action that is not the document's, false to disable and true to enable.
// The checks run from the broadest state to the single action and the first one that disables
// wins; later rules may therefore rely on the earlier ones having passed.
std::optional<bool> MacDocument::validateMenuItem(kit::MenuItem& item) {
    const std::string& action = item.action();
    if (cleanupComplete_ || !respondsToAction(action)) return std::nullopt;
    const DisabledMenuItems& sets = disabledMenuItems();
    // Asks whether this item's action belongs to a set. The sets hold action names, not titles, so
    // all items sharing an action are disabled together.
    auto in = [&](const DisabledMenuItems::Set& set) { return set.count(action) != 0; };

    // The check marks are set before the first return below, so the pair shows the current setting
    // even while the items are disabled. Both read the same flag, which keeps exactly one of the
    // two marked.
    if (action == "storeLinksAsRelativePaths:") item.setState(storeRelativePaths_);
    if (action == "storeLinksAsAbsolutePaths:") item.setState(!storeRelativePaths_);

    if (!isFileLoaded_ && in(sets.welcomeScreenDisabledMenuItems)) return false;
    if (suppressTutorial_ && action == "showTutorial:") return false;
    // While the page shows a modal, Select All is decided here and now: it only makes sense in an
    // editable field, and the selection and view rules further down are not consulted for it.
    if (isModalOpen_) {
        if (in(sets.modalOpenDisabledMenuItems)) return false;
        if (action == "selectAllBypass:") return focusedFieldIsEditable_;
    }
    if (documentIsReadOnly() && in(sets.readOnlyDisabledMenuItems)) return false;

    // Each row pairs a state with the set of actions disabled while it holds. Rows are independent
    // and several can hold at once: with no item selected the first two both do, as 0 is also less
    // than 2, while with one item selected only the second does. An action that needs two items
    // thus belongs in the second set and need not be repeated in the first.
    const std::pair<bool, const DisabledMenuItems::Set*> rules[] = {
        {selectedItemCount_ == 0, &sets.emptySelectedItemsDisabledMenuItems},
        {selectedItemCount_ < 2, &sets.singleSelectedItemsDisabledMenuItems},
        {!selectedItemsShareParent_, &sets.selectedItemsUniqueSuperDisabledMenuItems},
        {!selectedItemsShareNarrativeParent_, &sets.selectedItemsUniqueNarrativeParentDisabledMenuItems},
        {!selectedItemsAreUnlocked_, &sets.selectedItemsLockedDisabledMenuItems},
        {!selectedItemsCanRemoveFromView_, &sets.removeItemFromViewDisabledMenuItems},
        {!activeViewIsPrintable_, &sets.notPrintableDisabledMenuItems},
        {isNarrativeDisabled_, &sets.noNarrativeDisabledMenuItems},
        {!isInspectorOpen_, &sets.closedInspectorDisabledMenuItems},
        {activeViewType_ == "VERADURE_VIEW", &sets.veradureViewDisabledMenuItems},
        {activeViewType_ == "SPREADSHEET_VIEW", &sets.spreadsheetViewDisabledMenuItems},
        {activeViewType_ == "RELATIONSHIP_VIEW", &sets.relationshipViewDisabledMenuItems},
        {activeViewType_ == "SUBWAY_VIEW", &sets.subwayViewDisabledMenuItems},
        {activeViewType_ == "NARRATIVE_VIEW", &sets.narrativeViewDisabledMenuItems},
        {activeViewType_ == "OUTLINE_VIEW", &sets.outlineViewDisabledMenuItems},
        {activeViewType_ == "MINDMAP_VIEW", &sets.mindmapViewDisabledMenuItems},
        {!syncEnabled_, &sets.noSyncDisabledMenuItems},
    };
    // One matching row is enough to disable, so the order of the rows does not change the answer.
    for (const auto& [holds, set] : rules) {
        if (holds && in(*set)) return false;
    }

    // All items of the Add menu built from types share one action; only the title tells them
    // apart. It is turned back into the type's id, and the item is enabled when the page lists
    // that id among the types that can be added now. A title without an id is disabled.
    if (action == "addItem:") {
        const std::optional<std::string> id = LastIdForLabel(typeList_, item.title());
        return id && ListHoldsText(enabledAddTypes_, *id);
    }
    // The page's undo count matters only when no editable field has the focus. With such a field
    // focused this rule is skipped and the item ends up enabled, even at a count of 0, since the
    // field may have typing of its own to undo. Redo below follows the same pattern.
    if (action == "undoBypass:" && !focusedFieldIsEditable_) return !isModalOpen_ && undoCount_ > 0;
    if (action == "redoBypass:" && !focusedFieldIsEditable_) return !isModalOpen_ && redoCount_ > 0;
    // Relative paths need a file location to be relative to, so the item waits until the document
    // has been saved to a place the user chose.
    if (action == "storeLinksAsRelativePaths:") return isSavedToUserChosenPath();
    return true;
}

// The coarse check by action name alone: it knows only whether a file is loaded. validateResponder
// uses it when validateMenuItem gives no opinion.
bool MacDocument::validateUserInterfaceItem(const std::string& action) const {
    return isFileLoaded_ || disabledMenuItems().welcomeScreenDisabledMenuItems.count(action) == 0;
}

// Answers the same question as the menu for callers that have only an action name. A temporary
// item carries the name through validateMenuItem, so both ways share one set of rules; check marks
// set on it vanish with it.
bool MacDocument::validateResponder(const std::string& action) {
    if (!respondsToAction(action)) return false;
    kit::MenuItem fake("Fake", action);
    const std::optional<bool> answer = validateMenuItem(fake);
    // After cleanup validateMenuItem has no opinion even for the document's own actions, and the
    // check by name decides.
    return answer ? *answer : validateUserInterfaceItem(action);
}

// ---- The menus built from the page's lists, and the check marks

void MacDocument::updateTypeMenus() {
    // Fills both menus in one pass over the type list. The items carry only the label;
    // validateMenuItem and performMenuAction later find the id from it with LastIdForLabel.
    std::vector<std::shared_ptr<kit::MenuItem>> listItems;
    std::vector<std::shared_ptr<kit::MenuItem>> addItems;
    if (typeList_.isArray()) {
        // The loop counts positions because the accelerator depends on the place in the page's
        // list, not in the menu. An entry skipped for want of a label still uses up its number:
        // with labels at 0 and 2 only, the keys are <Primary>n and <Primary><Alt><Shift>2.
        for (Json::ArrayIndex i = 0; i < typeList_.size(); ++i) {
            const Json::Value& type = typeList_[i];
            // An entry without a text label has nothing to show.
            const std::optional<std::string> label = JsonFindString(type, "label");
            if (!label) continue;
            // The sidebar flag limits the Show Item List menu only; a type hidden from the sidebar
            // can still be added.
            if (JsonGetBool(type, "showOnSidebar")) listItems.push_back(std::make_shared<kit::MenuItem>(*label, "showItemList:"));
            addItems.push_back(std::make_shared<kit::MenuItem>(*label, "addItem:", 0, AddItemAccelerator(i)));
        }
    }
    // Added outside the loop, so the Add menu has at least this entry even when the page has sent
    // no list.
    addItems.push_back(std::make_shared<kit::MenuItem>("Calendar Marker", "addCalendarMarker:", 0, "<Primary><Alt>m"));
    if (const auto menu = MainSubmenu({"View", "Show Item List"})) menu->setItems(std::move(listItems));
    if (const auto menu = MainSubmenu({"Item", "Add"})) menu->setItems(std::move(addItems));
    // The new items have not been validated yet; this has each one asked for its enabled state
    // straight away.
    kit::Application::shared()->validateMenus();
}

// Rebuilds the Mindmap submenu so that exactly one item holds <Primary>6: the first labelled
// mindmap, or the command to create one when there is none.
void MacDocument::updateMindmapMenu() {
    std::vector<std::shared_ptr<kit::MenuItem>> items;
    if (mindmapList_.isArray()) {
        for (const Json::Value& mindmap : mindmapList_) {
            const std::optional<std::string> label = JsonFindString(mindmap, "label");
            if (!label) continue;
            // The test looks at the items gathered so far, not at the position in the list, so a
            // mindmap without a label does not use up the key.
            items.push_back(std::make_shared<kit::MenuItem>(*label, "showMindmap:", 0, items.empty() ? "<Primary>6" : ""));
        }
    }
    if (items.empty()) {
        // With no mindmap to show, the key creates the first one.
        items.push_back(std::make_shared<kit::MenuItem>("Create New Mindmap", "showNewMindmap:", 0, "<Primary>6"));
    } else {
        // The key already belongs to a mindmap here, so the create command below the separator
        // goes without.
        items.push_back(kit::MenuItem::separator());
        items.push_back(std::make_shared<kit::MenuItem>("Create New Mindmap", "showNewMindmap:"));
    }
    if (const auto menu = MainSubmenu({"View", "Mindmap"})) menu->setItems(std::move(items));
    kit::Application::shared()->validateMenus();
}

// Marks the zoom item whose tag equals the page's percentage. The tag is the same number that
// performMenuAction sends with "setWorkViewZoom:", so menu and page agree without a table in
// between.
void MacDocument::updateFontPercentageMenu(std::optional<double> fontPercentage) {
    const auto menu = MainSubmenu({"View", "Workview Zoom"});
    if (!menu) return;
    // No percentage reads as 0, which no item has.
    const std::optional<long> value = WholeNumber(fontPercentage.value_or(0));
    for (const auto& item : menu->items()) {
        // Every item is set, not just the matching one, so the former mark goes away. A percentage
        // between the offered steps, or one that WholeNumber refuses, leaves all items unmarked.
        if (!item->isSeparator()) item->setState(value && item->tag() == *value);
    }
}

// Reduces two settings to one of three marks. "Automatic" wins whatever the panel mode is;
// otherwise the open item inspector means always shown, and any other mode, unknown ones included,
// means always hidden.
void MacDocument::updateInspectorBehavior(const Text& behavior, const Text& rightPanelMode) {
    const auto menu = MainSubmenu({"View", "Inspector"});
    if (!menu) return;
    const char* chosen = behavior == "Automatic"                     ? "Show Upon Selection"
                         : rightPanelMode == "ITEM_INSPECTOR_PANEL" ? "Always Shown"
                                                                     : "Always Hidden";
    for (const auto& item : menu->items()) {
        // Items are matched by title, so the three texts above must stay equal to the wording in
        // the Inspector submenu; after a change on one side only, no item would be marked.
        if (!item->isSeparator()) item->setState(item->title() == chosen);
    }
}

// ---- Commands

bool MacDocument::performMenuAction(const std::string& action, const kit::ActionSender& sender) {
    // Returns whether the action is the document's, not whether it had an effect: a label without
    // an id still counts as handled. The enabled state is not asked for again here.
    if (cleanupComplete_ || !respondsToAction(action)) return false;
    if (const Forward* forward = ForwardFor(action)) {
        sendToPage(forward->message);
    } else if (action == "showMindmap:" || action == "showItemList:" || action == "addItem:") {
        const bool mindmap = action == "showMindmap:";
        const std::optional<std::string> id = LastIdForLabel(mindmap ? mindmapList_ : typeList_, sender.title);
        // The id goes out as the message's data. If the list changed and the label is no longer in
        // it, nothing is sent.
        if (id) sendToPage(mindmap ? Out::kShowMindmap : action == "addItem:" ? Out::kAddItem : Out::kShowItemList, *id);
    } else if (action == "setWorkViewZoom:") {
        // The item's tag is the percentage itself; in the relative command below it is the step to
        // change by.
        sendToPage(Out::kSetFontPercentage, DecimalPayload(sender.tag));
    } else if (action == "setWorkViewZoomRelative:") {
        sendToPage(Out::kSetFontPercentageRelative, DecimalPayload(sender.tag));
    } else if (action == "selectAllBypass:") {
        selectAllBypass();
    } else if (action == "importCsv:") {
        importCsv();
    } else if (action == "showBookmarks:") {
        // Nothing behind it yet.
    } else if (action == "saveDocument:") {
        // The callback ignores the error it is given, so the menus are validated again after a
        // failed or cancelled save too.
        saveDocument(ValidateMenusAfterSave);
    } else if (action == "saveDocumentAs:") {
        saveDocumentAs(ValidateMenusAfterSave);
    } else if (action == "saveDocumentTo:") {
        saveDocumentTo(ValidateMenusAfterSave);
    } else if (action == "duplicateDocument:") {
        duplicateDocument();
    } else if (action == "renameDocument:" || action == "moveDocument:") {
        // A document without a file first needs one: its save asks where.
        if (!fileURL()) {
            // Only the save happens in this case; neither the rename nor the move is carried on
            // afterwards.
            saveDocument(ValidateMenusAfterSave);
        } else if (action == "renameDocument:") {
            renameDocument(ValidateMenusAfterSave);
        } else {
            moveDocument(ValidateMenusAfterSave);
        }
    } else if (action == "revertDocumentToSaved:") {
        revertDocumentToSaved();
    } else {
        // What is left from the tables is cut, copy, paste and select all. They go to the web view
        // as editing commands, and without a web view nothing happens.
        for (const EditingAction& editing : kEditingActions) {
            if (action == editing.action && webView_) webView_->executeEditingCommand(editing.command);
        }
    }
    return true;
}

void MacDocument::selectAllBypass() { executeTextActionSelector(kit::EditingCommand::SelectAll, Out::kSelectAll); }

void MacDocument::importCsv() {
    // Copied into the activity below, which may start after this method has returned if another
    // activity is still running.
    kit::OpenPanelRequest request;
    request.title = "Import Spreadsheet";
    request.allowedExtensions = {"csv", "tsv", "txt"};
    request.allowsMultipleSelection = false;
    // One activity: a save or close of the document waits until the import is through.
    performActivityWithSynchronousWaiting(true, [weak = weakSelf(), request](ActivityCompletion done) {
        const auto self = weak.lock();
        // Every way out has to call done exactly once. The activity stays open until then, and
        // saving or closing would go on waiting for it.
        if (!self) return done();
        // The panel answers later, so done is copied into its callback and the document is held
        // weakly again; it may have been closed while the panel was open.
        kit::Dialogs::shared()->runOpenPanel(self->mainWindow_, request, [weak, done](const std::vector<std::string>& paths) {
            const auto self = weak.lock();
            // An empty list of paths means that nothing was chosen. The cleanup test keeps a late
            // answer from reaching a page that is being taken down.
            if (self && !paths.empty() && !self->cleanupComplete_) ImportTextFile(*self, paths.front());
            done();
        });
    });
}
