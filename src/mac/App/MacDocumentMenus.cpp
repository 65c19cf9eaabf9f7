// The window's side of the main menu: the page's state reports that the
// menus follow, the answers to menu validation (fixed sets of actions
// disabled in given states, then per-action rules), the three menus rebuilt
// from the page's lists, the zoom, inspector and link-path check marks, and
// the menu commands, almost all of which go to the page as one message.
#include <cmath>
#include <limits>

#include "App/CsvImportText.h"
#include "App/DisabledMenuItems.h"
#include "App/MacAppDelegate.h"
#include "App/MacDocument.h"
#include "Util/JsonUtils.h"
#include "WebBridge/MessageNames.h"
#include "WebBridge/MessagePayloads.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "kit/Application.h"
#include "kit/Dialogs.h"
#include "kit/DocumentController.h"
#include "kit/Log.h"
#include "kit/Menu.h"
#include "kit/UserDefaults.h"

namespace {

namespace Out = OutgoingMessage;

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

struct EditingAction {
    const char* action;
    kit::EditingCommand command;
};
constexpr EditingAction kEditingActions[] = {{"cut:", kit::EditingCommand::Cut},
                                             {"copy:", kit::EditingCommand::Copy},
                                             {"paste:", kit::EditingCommand::Paste},
                                             {"selectAll:", kit::EditingCommand::SelectAll}};

const Forward* ForwardFor(const std::string& action) {
    for (const Forward& forward : kForwards) {
        if (action == forward.action) return &forward;
    }
    return nullptr;
}

// A field of a state report as the platform reads a number: NO (0) when
// absent or of another kind.
bool Flag(const Json::Value& message, std::string_view key) {
    const Json::Value* field = JsonFind(message, key);
    if (field == nullptr) return false;
    if (field->isBool()) return field->asBool();
    if (field->isNumeric()) return field->asDouble() != 0.0;
    return false;
}

std::optional<long> WholeNumber(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    if (whole < static_cast<double>(std::numeric_limits<long>::min()) ||
        whole >= static_cast<double>(std::numeric_limits<long>::max())) {
        return std::nullopt;
    }
    return static_cast<long>(whole);
}

std::int64_t Count(const Json::Value& message, std::string_view key) {
    const Json::Value* field = JsonFind(message, key);
    if (field == nullptr || !field->isNumeric()) return 0;
    return WholeNumber(field->asDouble()).value_or(0);
}

std::shared_ptr<kit::Menu> MainSubmenu(const std::vector<std::string>& titles) {
    const std::shared_ptr<kit::Menu>& main = kit::Application::shared()->mainMenu();
    return main ? main->submenuAtPath(titles) : nullptr;
}

// Primary, then Primary-Alt-Shift with the index as the key; a key is one
// character, so from the tenth on there is none.
std::string AddItemAccelerator(Json::ArrayIndex index) {
    if (index == 0) return "<Primary>n";
    if (index <= 9) return "<Primary><Alt><Shift>" + std::to_string(index);
    return {};
}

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

const DisabledMenuItems& MacDocument::disabledMenuItems() const {
    return disabledMenuItems_ ? *disabledMenuItems_ : *DisabledMenuItems::shared();
}

void MacDocument::installMenuHandlers() {
    if (!mainWindow_) return;
    const std::weak_ptr<MacDocument> weak = weakSelf();
    mainWindow_->setActionResponder([weak](const std::string& action, const kit::ActionSender& sender) {
        const auto self = weak.lock();
        return self && self->performMenuAction(action, sender);
    });
    mainWindow_->setMenuValidator([weak](kit::MenuItem& item) -> std::optional<bool> {
        const auto self = weak.lock();
        return self ? self->validateMenuItem(item) : std::nullopt;
    });
    mainWindow_->setBecameMainHandler([weak] {
        if (const auto self = weak.lock()) self->refreshMenusAsMainWindow();
    });
}

void MacDocument::refreshMenusAsMainWindow() {
    if (cleanupComplete_) return;
    updateTypeMenus();
    updateMindmapMenu();
    if (const auto delegate = MacAppDelegate::shared()) {
        delegate->updateTextSizeMenu();
        delegate->updateInspectorToggleSettingMenu();
    }
}

// ---- The page's state reports

bool MacDocument::webAppStateChanged(const Json::Value& message) {
    isInspectorOpen_ = Flag(message, "isInspectorOpen");
    isSyncOpen_ = Flag(message, "isSyncOpen");
    isNarrativeDisabled_ = Flag(message, "isNarrativeDisabled");
    selectedItemsShareParent_ = Flag(message, "selectedItemsShareParent");
    selectedItemsShareNarrativeParent_ = Flag(message, "selectedItemsShareNarrativeParent");
    selectedItemsAreUnlocked_ = Flag(message, "selectedItemsAreUnlocked");
    selectedItemsCanRemoveFromView_ = Flag(message, "selectedItemsCanRemoveFromView");
    activeViewIsPrintable_ = Flag(message, "activeViewIsPrintable");
    selectedItemCount_ = Count(message, "selectedItemCount");
    selectedMarkerCount_ = Count(message, "selectedMarkerCount");
    openViewCount_ = Count(message, "openViewCount");
    activeViewType_ = JsonFindString(message, "activeViewType");
    const Json::Value* percentage = JsonFind(message, "fontPercentage");
    updateFontPercentageMenu(percentage && percentage->isNumeric() ? std::optional<double>(percentage->asDouble()) : std::nullopt);
    if (JsonFind(message, "storeRelativePaths") != nullptr) storeRelativePaths_ = Flag(message, "storeRelativePaths");
    return true;
}

bool MacDocument::webAppModalOpened() {
    isModalOpen_ = true;
    return true;
}

bool MacDocument::webAppModalClosed() {
    isModalOpen_ = false;
    return true;
}

bool MacDocument::webAppFocusIsEditableChanged(bool isEditable) {
    focusedFieldIsEditable_ = isEditable;
    return true;
}

bool MacDocument::webAppUpdatedAddTypes(const std::optional<Json::Value>& enabledAddTypes) {
    enabledAddTypes_ = enabledAddTypes.value_or(Json::Value(Json::arrayValue));
    updateTypeMenus();
    return true;
}

bool MacDocument::webAppUpdatedTypes(const std::optional<Json::Value>& types) {
    typeList_ = types.value_or(Json::Value(Json::arrayValue));
    updateTypeMenus();
    return true;
}

bool MacDocument::webAppUpdatedMindmaps(const std::optional<Json::Value>& mindmaps) {
    mindmapList_ = mindmaps.value_or(Json::Value(Json::arrayValue));
    updateMindmapMenu();
    return true;
}

bool MacDocument::webAppUpdatedFontPercentage(std::optional<double> fontPercentage) {
    updateFontPercentageMenu(fontPercentage);
    return true;
}

bool MacDocument::webAppUpdatedInspectorBehavior(const Text& inspectorBehavior, const Text& rightPanelMode) {
    updateInspectorBehavior(inspectorBehavior, rightPanelMode);
    return true;
}

// ---- Validation

bool MacDocument::respondsToAction(const std::string& action) const {
    if (ForwardFor(action) != nullptr) return true;
    for (const char* own : kOwnActions) {
        if (action == own) return true;
    }
    return false;
}

std::optional<bool> MacDocument::validateMenuItem(kit::MenuItem& item) {
    const std::string& action = item.action();
    if (cleanupComplete_ || !respondsToAction(action)) return std::nullopt;
    const DisabledMenuItems& sets = disabledMenuItems();
    auto in = [&](const DisabledMenuItems::Set& set) { return set.count(action) != 0; };

    if (action == "storeLinksAsRelativePaths:") item.setState(storeRelativePaths_);
    if (action == "storeLinksAsAbsolutePaths:") item.setState(!storeRelativePaths_);

    if (!isFileLoaded_ && in(sets.welcomeScreenDisabledMenuItems)) return false;
    if (suppressTutorial_ && action == "showTutorial:") return false;
    if (isModalOpen_) {
        if (in(sets.modalOpenDisabledMenuItems)) return false;
        if (action == "selectAllBypass:") return focusedFieldIsEditable_;
    }
    // No viewing mode and no version browser here: read-only is the file's own state.
    const bool readOnly = isFileReadOnly_;
    if (readOnly && in(sets.readOnlyDisabledMenuItems)) return false;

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
    for (const auto& [holds, set] : rules) {
        if (holds && in(*set)) return false;
    }

    if (action == "addItem:") {
        const std::optional<std::string> id = LastIdForLabel(typeList_, item.title());
        return id && ListHoldsText(enabledAddTypes_, *id);
    }
    if (action == "undoBypass:" && !focusedFieldIsEditable_) return !isModalOpen_ && undoCount_ > 0;
    if (action == "redoBypass:" && !focusedFieldIsEditable_) return !isModalOpen_ && redoCount_ > 0;
    if (action == "storeLinksAsRelativePaths:") {
        // Saved to a path the user chose: a file, not a draft (none here),
        // not read-only, not in a version browser (none here).
        return fileURL().has_value() && !readOnly && !isInVersionBrowser_;
    }
    return true;
}

bool MacDocument::validateUserInterfaceItem(const std::string& action) const {
    return isFileLoaded_ || disabledMenuItems().welcomeScreenDisabledMenuItems.count(action) == 0;
}

bool MacDocument::validateResponder(const std::string& action) {
    if (!respondsToAction(action)) return false;
    kit::MenuItem fake("Fake", action);
    const std::optional<bool> answer = validateMenuItem(fake);
    return answer ? *answer : validateUserInterfaceItem(action);
}

// ---- The menus built from the page's lists, and the check marks

void MacDocument::updateTypeMenus() {
    std::vector<std::shared_ptr<kit::MenuItem>> listItems;
    std::vector<std::shared_ptr<kit::MenuItem>> addItems;
    if (typeList_.isArray()) {
        for (Json::ArrayIndex i = 0; i < typeList_.size(); ++i) {
            const Json::Value& type = typeList_[i];
            // An entry without a text label has nothing to show.
            const std::optional<std::string> label = JsonFindString(type, "label");
            if (!label) continue;
            if (Flag(type, "showOnSidebar")) listItems.push_back(std::make_shared<kit::MenuItem>(*label, "showItemList:"));
            addItems.push_back(std::make_shared<kit::MenuItem>(*label, "addItem:", 0, AddItemAccelerator(i)));
        }
    }
    addItems.push_back(std::make_shared<kit::MenuItem>("Calendar Marker", "addCalendarMarker:", 0, "<Primary><Alt>m"));
    if (const auto menu = MainSubmenu({"View", "Show Item List"})) menu->setItems(std::move(listItems));
    if (const auto menu = MainSubmenu({"Item", "Add"})) menu->setItems(std::move(addItems));
    kit::Application::shared()->validateMenus();
}

void MacDocument::updateMindmapMenu() {
    std::vector<std::shared_ptr<kit::MenuItem>> items;
    if (mindmapList_.isArray()) {
        for (const Json::Value& mindmap : mindmapList_) {
            const std::optional<std::string> label = JsonFindString(mindmap, "label");
            if (!label) continue;
            items.push_back(std::make_shared<kit::MenuItem>(*label, "showMindmap:", 0, items.empty() ? "<Primary>6" : ""));
        }
    }
    if (items.empty()) {
        items.push_back(std::make_shared<kit::MenuItem>("Create New Mindmap", "showNewMindmap:", 0, "<Primary>6"));
    } else {
        items.push_back(kit::MenuItem::separator());
        items.push_back(std::make_shared<kit::MenuItem>("Create New Mindmap", "showNewMindmap:"));
    }
    if (const auto menu = MainSubmenu({"View", "Mindmap"})) menu->setItems(std::move(items));
    kit::Application::shared()->validateMenus();
}

void MacDocument::updateFontPercentageMenu(std::optional<double> fontPercentage) {
    const auto menu = MainSubmenu({"View", "Workview Zoom"});
    if (!menu) return;
    // No percentage reads as 0, which no item has.
    const std::optional<long> value = WholeNumber(fontPercentage.value_or(0));
    for (const auto& item : menu->items()) {
        if (!item->isSeparator()) item->setState(value && item->tag() == *value);
    }
}

void MacDocument::updateInspectorBehavior(const Text& behavior, const Text& rightPanelMode) {
    const auto menu = MainSubmenu({"View", "Inspector"});
    if (!menu) return;
    const char* chosen = behavior == "Automatic"                     ? "Show Upon Selection"
                         : rightPanelMode == "ITEM_INSPECTOR_PANEL" ? "Always Shown"
                                                                     : "Always Hidden";
    for (const auto& item : menu->items()) {
        if (!item->isSeparator()) item->setState(item->title() == chosen);
    }
}

// ---- Commands

bool MacDocument::performMenuAction(const std::string& action, const kit::ActionSender& sender) {
    if (cleanupComplete_ || !respondsToAction(action)) return false;
    auto send = [this](std::string_view message, std::string_view data = {}) {
        if (messageHandler_) messageHandler_->sendMessageToJavascript(message, data);
    };
    if (const Forward* forward = ForwardFor(action)) {
        send(forward->message);
    } else if (action == "showMindmap:" || action == "showItemList:" || action == "addItem:") {
        const bool mindmap = action == "showMindmap:";
        const std::optional<std::string> id = LastIdForLabel(mindmap ? mindmapList_ : typeList_, sender.title);
        if (id) send(mindmap ? Out::kShowMindmap : action == "addItem:" ? Out::kAddItem : Out::kShowItemList, *id);
    } else if (action == "setWorkViewZoom:") {
        send(Out::kSetFontPercentage, DecimalPayload(sender.tag));
    } else if (action == "setWorkViewZoomRelative:") {
        send(Out::kSetFontPercentageRelative, DecimalPayload(sender.tag));
    } else if (action == "selectAllBypass:") {
        selectAllBypass();
    } else if (action == "importCsv:") {
        importCsv();
    } else if (action == "showBookmarks:") {
        // Nothing behind it yet.
    } else {
        for (const EditingAction& editing : kEditingActions) {
            if (action == editing.action && webView_) webView_->executeEditingCommand(editing.command);
        }
    }
    return true;
}

void MacDocument::selectAllBypass() {
    if (focusedFieldIsEditable_) {
        performMenuAction("selectAll:", {});
    } else if (messageHandler_) {
        messageHandler_->sendMessageToJavascript(Out::kSelectAll);
    }
}

void MacDocument::importCsv() {
    kit::OpenPanelRequest request;
    request.allowedExtensions = {"csv", "tsv", "txt"};
    request.allowsMultipleSelection = false;
    const std::weak_ptr<MacDocument> weak = weakSelf();
    kit::Dialogs::shared()->runOpenPanel(mainWindow_, request, [weak](const std::vector<std::string>& paths) {
        const auto self = weak.lock();
        if (!self || paths.empty() || self->cleanupComplete_) return;
        TextFileReadError readError;
        const std::optional<std::string> text = ReadTextFileAsUtf8(paths.front(), &readError);
        if (!text) {
            kit::DocumentController::presentError({"OstrelSendral", 0, readError.description, readError.failureReason},
                                                  self->mainWindow_);
        } else if (text->empty()) {
            kit::AlertRequest alert;
            alert.messageText = "Ostrel Sendral";
            alert.informativeText = "The selected file contains no data";
            alert.buttons = {"OK"};
            kit::Dialogs::shared()->runAlert(self->mainWindow_, alert, [](int) {});
        } else if (self->messageHandler_) {
            self->messageHandler_->sendMessageToJavascript(Out::kImportCsvData, Base64TextPayload(*text));
        }
    });
}

// ---- The tutorial state and the local server's address

void MacDocument::completedTutorialStepsChanged() {
    if (!reactIsInitialized_ || !messageHandler_) return;
    const std::optional<std::string> steps = kit::UserDefaults::standard()->stringForKey(std::string(kCompletedTutorialStepsKey));
    messageHandler_->sendMessageToJavascript(Out::kSetCompletedTutorialSteps, Base64TextPayload(steps.value_or("")));
}

void MacDocument::setTutorialSilenced() {
    if (!reactIsInitialized_ || !messageHandler_) return;
    if (!kit::UserDefaults::standard()->boolForKey(std::string(kTutorialSilencedKey))) return;
    messageHandler_->sendMessageToJavascript(Out::kSetTutorialSilenced);
}

void MacDocument::webServerDidRestart(unsigned) {
    if (reactIsInitialized_) sendDataServerUrl();
}

void MacDocument::sendDataServerUrl() {
    const std::shared_ptr<MacAppDelegate> delegate = MacAppDelegate::shared();
    if (!delegate || !messageHandler_) return;
    messageHandler_->sendMessageToJavascript(Out::kSetFontServerUrl, Base64TextPayload(delegate->getDataServerUrl()));
}
