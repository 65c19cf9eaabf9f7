/*
 * Holds the action names to be disabled in each state of the window, one set per state. Longer
 * lists stand in tables and short ones inline; SetOf turns both into sets, Build assembles them,
 * and shared hands out the one finished object. The sets overlap and each is complete for its own
 * condition, so an action that depends on several conditions has to be entered in several sets.
 * Names are plain text that nothing here checks: a misspelt one or a missing colon compiles and
 * simply stands for another action.
 */
#include "App/DisabledMenuItems.h"

namespace {

// Everything that needs a veradure: disabled on the welcome page.
const char* const kWelcomeScreen[] = {
    "lockDocument:", "saveDocument:", "saveDocumentAs:", "saveDocumentTo:", "saveDocumentToPDF:",
    "duplicateDocument:", "moveDocument:", "renameDocument:", "revertDocumentToSaved:", "browseDocumentVersions:",
    "printDocument:", "exportDocumentAsCsv:", "exportDocumentAsTsf:", "exportImage:", "saveAsTemplate:",
    "storeLinksAsRelativePaths:", "storeLinksAsAbsolutePaths:", "importCsv:", "showSearch:", "showSearchAndReplace:",
    "showVeradure:", "showSpreadsheet:", "showNarrative:", "showOutline:", "showSubway:", "showRelationships:",
    "showMindmap:", "showNewMindmap:", "expandAllGroups:", "collapseAllGroups:", "expandParentItem:",
    "collapseParentItem:", "showItemList:", "showCalendarMarkers:", "toggleCalendarMarkers:", "toggleNotifications:",
    "toggleGlobalFilter:", "toggleLocalFilter:", "clearGlobalFilter:", "clearLocalFilter:", "showSettings:",
    "setWorkViewZoom:", "setWorkViewZoomRelative:", "toggleInspector:", "automaticallyToggleInspector:",
    "alwaysShowInspector:", "alwaysHideInspector:", "showInspectorRangeTab:", "showInspectorConstraintsTab:",
    "showInspectorPropertiesTab:", "showInspectorRelationshipsTab:", "showInspectorAttachmentsTab:",
    "splitVertically:", "splitHorizontally:", "addSplitTop:", "addSplitBottom:", "addSplitLeft:", "addSplitRight:",
    "closeSplit:", "closeOtherSplits:", "switchFocus:", "scrollToDate:", "scrollToSelection:", "selectAllBypass:",
    "selectFirstItem:", "selectPreviousItem:", "selectNextItem:", "selectLastItem:",
    "selectAllBeforeCurrentSelection:", "selectAllAfterCurrentSelection:", "showBookmarks:", "addItem:",
    "addCalendarMarker:", "permanentDeleteItem:", "removeItemFromView:", "shiftItemsBy:", "makeConsecutive:",
    "makeDependent:", "removeDependencies:", "embedInNewParent:", "embedInNarrativeFolder:",
};

// Actions that change the document or its sync settings, plus cut and paste. Printing, the
// exports, saveDocumentTo: and saveDocumentToPDF: are absent, so this set leaves them enabled.
const char* const kReadOnly[] = {
    "saveDocument:", "saveDocumentAs:", "renameDocument:", "moveDocument:", "duplicateDocument:",
    "revertDocumentToSaved:", "browseDocumentVersions:", "importCsv:", "saveAsTemplate:", "cut:", "paste:",
    "showSearchAndReplace:", "showSettings:", "addItem:", "addCalendarMarker:", "permanentDeleteItem:",
    "removeItemFromView:", "shiftItemsBy:", "makeConsecutive:", "makeDependent:", "removeDependencies:",
    "embedInNewParent:", "embedInNarrativeFolder:", "storeLinksAsRelativePaths:", "storeLinksAsAbsolutePaths:",
    "toggleSyncBinder:", "showSyncSettings:", "syncNow:",
};

// Actions that start from the selected items. selectFirstItem:, selectLastItem: and
// selectAllBypass: are left out because they need no earlier selection. The names here stand in
// kWelcomeScreen as well.
const char* const kEmptySelection[] = {
    "scrollToSelection:", "selectNextItem:", "selectPreviousItem:", "selectAllBeforeCurrentSelection:",
    "selectAllAfterCurrentSelection:", "permanentDeleteItem:", "removeItemFromView:", "shiftItemsBy:",
    "makeConsecutive:", "makeDependent:", "removeDependencies:", "embedInNewParent:", "embedInNarrativeFolder:",
};

// Only the tabs are listed; toggleInspector: and alwaysShowInspector: are not, so the inspector
// can still be opened while this set applies.
const char* const kClosedInspector[] = {
    "showInspectorRangeTab:", "showInspectorConstraintsTab:", "showInspectorPropertiesTab:",
    "showInspectorRelationshipsTab:", "showInspectorAttachmentsTab:",
};

// Taking the array by reference keeps its length, so a table can grow without a count to update.
template <std::size_t N>
DisabledMenuItems::Set SetOf(const char* const (&actions)[N]) {
    return DisabledMenuItems::Set(std::begin(actions), std::end(actions));
}

// Serves the braced lists in Build, which the array form is not meant for.
DisabledMenuItems::Set SetOf(std::initializer_list<const char*> actions) {
    return DisabledMenuItems::Set(actions.begin(), actions.end());
}

// The order matters for the modal set alone: it starts as a copy of the finished welcome set, then
// loses four names and gains three. An action added to kWelcomeScreen is therefore disabled under
// a modal panel too, unless it is also named in the loop.
DisabledMenuItems Build() {
    DisabledMenuItems sets;
    sets.welcomeScreenDisabledMenuItems = SetOf(kWelcomeScreen);
    // A modal panel of the page leaves Select All to the focused field and
    // keeps the document system's copies; the application's own panels
    // close first.
    sets.modalOpenDisabledMenuItems = sets.welcomeScreenDisabledMenuItems;
    for (const char* kept : {"lockDocument:", "saveDocumentTo:", "saveDocumentToPDF:", "selectAllBypass:"}) {
        sets.modalOpenDisabledMenuItems.erase(kept);
    }
    // These three are not in the welcome set, so they stay available on the welcome page and are
    // disabled only here.
    sets.modalOpenDisabledMenuItems.insert({"showPreferences:", "showAbout:", "showBackups:"});
    sets.readOnlyDisabledMenuItems = SetOf(kReadOnly);
    sets.emptySelectedItemsDisabledMenuItems = SetOf(kEmptySelection);
    // Both actions relate items to each other, so one item is not enough; removeDependencies:
    // stays enabled for a single item.
    sets.singleSelectedItemsDisabledMenuItems = SetOf({"makeConsecutive:", "makeDependent:"});
    sets.selectedItemsUniqueSuperDisabledMenuItems = SetOf({"embedInNewParent:"});
    sets.selectedItemsUniqueNarrativeParentDisabledMenuItems = SetOf({"embedInNarrativeFolder:"});
    // makeDependent: is not in this set, unlike in the one for a single item.
    sets.selectedItemsLockedDisabledMenuItems = SetOf({"shiftItemsBy:", "makeConsecutive:"});
    sets.removeItemFromViewDisabledMenuItems = SetOf({"removeItemFromView:"});
    sets.notPrintableDisabledMenuItems = SetOf({"printDocument:"});
    sets.noNarrativeDisabledMenuItems = SetOf({"showNarrative:", "showOutline:", "embedInNarrativeFolder:"});
    sets.closedInspectorDisabledMenuItems = SetOf(kClosedInspector);
    sets.veradureViewDisabledMenuItems = SetOf({"embedInNarrativeFolder:"});
    // Three views share this list. The narrative and outline views below keep removeItemFromView:
    // and embedInNarrativeFolder:, and the mindmap keeps the first of these, so they have lists of
    // their own.
    const DisabledMenuItems::Set ungrouped = {"expandAllGroups:", "collapseAllGroups:", "removeItemFromView:",
                                              "embedInNarrativeFolder:"};
    sets.spreadsheetViewDisabledMenuItems = ungrouped;
    sets.relationshipViewDisabledMenuItems = ungrouped;
    sets.subwayViewDisabledMenuItems = ungrouped;
    sets.narrativeViewDisabledMenuItems = SetOf({"expandAllGroups:", "collapseAllGroups:"});
    sets.outlineViewDisabledMenuItems = SetOf({"expandAllGroups:", "collapseAllGroups:"});
    sets.mindmapViewDisabledMenuItems = SetOf({"expandAllGroups:", "collapseAllGroups:", "embedInNarrativeFolder:"});
    // The other sync entries, toggleSyncBinder: and showSyncSettings:, stay enabled, which leaves
    // a way to set syncing up.
    sets.noSyncDisabledMenuItems = SetOf({"syncNow:"});
    return sets;
}

}  // namespace

// Built on the first call and kept until the program ends; the language makes that first call safe
// from several threads. The object is const, so callers can share it without a lock, and a caller
// that needs a combination must build its own set.
std::shared_ptr<const DisabledMenuItems> DisabledMenuItems::shared() {
    static const std::shared_ptr<const DisabledMenuItems> sets = std::make_shared<const DisabledMenuItems>(Build());
    return sets;
}
