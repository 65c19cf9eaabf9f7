#pragma once
// The fixed sets of menu actions that a document window disables in given
// states: the welcome page, an open modal panel of the page, a read-only
// document, and the selection, view and sync states the page reports. Built
// once; every window holds the same sets.
#include <memory>
#include <string>
#include <unordered_set>

struct DisabledMenuItems {
    using Set = std::unordered_set<std::string>;

    Set welcomeScreenDisabledMenuItems;
    Set modalOpenDisabledMenuItems;
    Set readOnlyDisabledMenuItems;
    Set emptySelectedItemsDisabledMenuItems;
    Set singleSelectedItemsDisabledMenuItems;
    Set selectedItemsUniqueSuperDisabledMenuItems;
    Set selectedItemsUniqueNarrativeParentDisabledMenuItems;
    Set selectedItemsLockedDisabledMenuItems;
    Set removeItemFromViewDisabledMenuItems;
    Set notPrintableDisabledMenuItems;
    Set noNarrativeDisabledMenuItems;
    Set closedInspectorDisabledMenuItems;
    Set veradureViewDisabledMenuItems;
    Set spreadsheetViewDisabledMenuItems;
    Set relationshipViewDisabledMenuItems;
    Set subwayViewDisabledMenuItems;
    Set narrativeViewDisabledMenuItems;
    Set outlineViewDisabledMenuItems;
    Set mindmapViewDisabledMenuItems;
    Set noSyncDisabledMenuItems;

    static std::shared_ptr<const DisabledMenuItems> shared();
};
