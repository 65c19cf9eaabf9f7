/*
 * Builds the whole menu tree from nested lists and later finds submenus in it. Small helpers make
 * one entry apiece, Submenu wraps a list of entries into another entry, and MakeMainMenu hangs the
 * results under one root. An entry names its action as text, so nothing here calls the code that
 * carries the action out. Lookup goes through the application's current main menu, so a tree has
 * to be installed there before MainSubmenu can see it, and a submenu's title is a lookup key as
 * well as a label.
 */
#include "App/MainMenu.h"

#include <string>
#include <vector>

#include "kit/Application.h"

namespace {

using ItemPtr = std::shared_ptr<kit::MenuItem>;

// Takes the accelerator before the tag, the reverse of the MenuItem constructor, so the two change
// places on the way through. With the defaults an entry has no shortcut and tag 0; only the two
// relative zoom entries pass a tag of their own. An accelerator is written as modifiers in angle
// brackets followed by the key, as in "<Primary><Shift>n".
ItemPtr Item(const char* title, const char* action, const char* accelerator = "", long tag = 0) {
    return std::make_shared<kit::MenuItem>(title, action, tag, accelerator);
}

// The final true is what sets these entries apart from those of Item; they get tag 0 and no
// accelerator. There is no group name as in Radio, so nothing here ties the relative and absolute
// link entries to each other.
ItemPtr Check(const char* title, const char* action) { return std::make_shared<kit::MenuItem>(title, action, 0, "", true); }

// Entries with the same group name belong together; "zoom", "behavior" and "size" are the groups
// in use. The tag comes before the accelerator here, the other way round from Item, so an argument
// list cannot be moved unchanged from one to the other. The title is a std::string because the
// zoom entries compose theirs at run time.
ItemPtr Radio(const std::string& title, const char* action, const char* group, long tag = 0, const char* accelerator = "") {
    return kit::MenuItem::radio(title, action, tag, group, accelerator);
}

ItemPtr Separator() { return kit::MenuItem::separator(); }

// Returns an entry and not a menu, so the result can stand in the list of another Submenu call and
// menus can nest. Entries keep the order of the list. An empty list gives a menu without entries,
// which is how Show Item List starts out.
ItemPtr Submenu(const char* title, const std::vector<ItemPtr>& items) {
    auto menu = std::make_shared<kit::Menu>(title);
    for (const auto& item : items) menu->addItem(item);
    // The holder gets the same title as its menu and no action, since its part is to carry the
    // menu.
    auto holder = std::make_shared<kit::MenuItem>(title);
    holder->setSubmenu(menu);
    return holder;
}

// The comma of the Preferences… shortcut is spelled out as a key name, like plus and minus in the
// zoom menu, and not written as the character.
ItemPtr ApplicationMenu() {
    return Submenu("Ostrel Sendral", {
                                         Item("About Ostrel Sendral", "showAbout:"),
                                         Item("Check for Updates…", "checkForUpdateMenuAction:"),
                                         Separator(),
                                         Item("Preferences…", "showPreferences:", "<Primary>comma"),
                                         Item("Backups…", "showBackups:"),
                                         Separator(),
                                         Item("Quit", "terminate:", "<Primary>q"),
                                     });
}

// Browse All Versions…, Lock and Export as PDF… have nothing behind them on
// this system: no window takes their actions, so they stay disabled.
ItemPtr FileMenu() {
    // Duplicate has Primary-Shift-S and Save As… adds Alt to it, so the two shortcuts differ by
    // one modifier. The JSON… entry sends exportDocumentAsTsf:, so its handler is found under that
    // name and not under the title. Entries that read alike send different actions: Save a Copy…
    // sends saveDocumentTo: but Save As… saveDocumentAs:, and Export as PDF… sends
    // saveDocumentToPDF: but Image/PDF… exportImage:.
    return Submenu("File", {
                               // Primary-N is the first Add item's.
                               Item("New", "newDocument:", "<Primary><Shift>n"),
                               Item("Open…", "openDocument:", "<Primary>o"),
                               // The document controller lists the recent documents above Clear Menu.
                               Submenu("Open Recent", {Item("Clear Menu", "clearRecentDocuments:")}),
                               Separator(),
                               Item("Close", "performClose:", "<Primary>w"),
                               Item("Save", "saveDocument:", "<Primary>s"),
                               Item("Duplicate", "duplicateDocument:", "<Primary><Shift>s"),
                               Item("Save As…", "saveDocumentAs:", "<Primary><Shift><Alt>s"),
                               Item("Rename…", "renameDocument:"),
                               Item("Move To…", "moveDocument:"),
                               Submenu("Revert To", {
                                                        Item("Last Saved Version", "revertDocumentToSaved:"),
                                                        Item("Browse All Versions…", "browseDocumentVersions:"),
                                                    }),
                               Item("Lock", "lockDocument:"),
                               Item("Save a Copy…", "saveDocumentTo:"),
                               Item("Export as PDF…", "saveDocumentToPDF:"),
                               Separator(),
                               Item("Import Spreadsheet…", "importCsv:"),
                               Submenu("Export", {
                                                     Item("Spreadsheet…", "exportDocumentAsCsv:"),
                                                     Item("JSON…", "exportDocumentAsTsf:"),
                                                     Item("Image/PDF…", "exportImage:"),
                                                 }),
                               Item("Save as Template…", "saveAsTemplate:"),
                               Separator(),
                               Check("Store Links as Relative Paths", "storeLinksAsRelativePaths:"),
                               Check("Store Links as Absolute Paths", "storeLinksAsAbsolutePaths:"),
                               Separator(),
                               Item("Print…", "printDocument:", "<Primary>p"),
                           });
}

// Undo, Redo and Select All send actions ending in "Bypass:", while Cut, Copy and Paste send the
// plain names, so a handler for undo: or selectAll: is not reached from these entries. Settings…
// sends showSettings:, a different action from the showPreferences: of the application menu.
ItemPtr EditMenu() {
    return Submenu("Edit", {
                               Item("Undo", "undoBypass:", "<Primary>z"),
                               Item("Redo", "redoBypass:", "<Primary><Shift>z"),
                               Separator(),
                               Item("Cut", "cut:", "<Primary>x"),
                               Item("Copy", "copy:", "<Primary>c"),
                               Item("Paste", "paste:", "<Primary>v"),
                               Item("Select All", "selectAllBypass:", "<Primary>a"),
                               Separator(),
                               Item("Find", "showSearch:", "<Primary>f"),
                               Item("Find and Replace", "showSearchAndReplace:", "<Primary><Alt>f"),
                               Separator(),
                               Item("Settings…", "showSettings:"),
                           });
}

// The fixed percentages share one action and differ by tag: 150 becomes the entry "150%" with tag
// 150. The tag gives the receiver the number without any parsing of the title.
ItemPtr WorkViewZoomMenu() {
    std::vector<ItemPtr> items;
    // Entries follow the order of the array, so a percentage added there appears here with no
    // further change, and a rising array keeps the menu rising.
    for (long percentage : kWorkViewZoomPercentages) {
        // The test gives Primary-0 to the 100 entry and an empty accelerator to the rest. Were 100
        // taken out of the array, no entry would have that shortcut.
        items.push_back(Radio(std::to_string(percentage) + "%", "setWorkViewZoom:", "zoom", percentage,
                              percentage == 100 ? "<Primary>0" : ""));
    }
    items.push_back(Separator());
    // Zoom In and Zoom Out send the same action, so the tag is what tells them apart: 10 for in,
    // -10 for out. They stay outside the radio group, since a step is not a state that can remain
    // selected.
    items.push_back(Item("Zoom In", "setWorkViewZoomRelative:", "<Primary>plus", 10));
    items.push_back(Item("Zoom Out", "setWorkViewZoomRelative:", "<Primary>minus", -10));
    return Submenu("Workview Zoom", items);
}

// Primary with 1 to 5 and with 7 picks a view, and 6 sits inside the Mindmap submenu, so the
// digits up to 7 are taken; 0 belongs to the zoom menu. A further view needs another key.
ItemPtr ViewMenu() {
    // The "behavior" and "size" radios have an action each and leave the tag at 0, so the action
    // tells the choice; the zoom radios do it the other way round, with one action and many tags.
    // The title "Relationships" occurs twice, as a view and as an Inspector tab, with different
    // actions, so a title alone does not identify an entry.
    return Submenu("View", {
                               Item("Veradure", "showVeradure:", "<Primary>1"),
                               Item("Spreadsheet", "showSpreadsheet:", "<Primary>2"),
                               Item("Narrative", "showNarrative:", "<Primary>3"),
                               Item("Outline", "showOutline:", "<Primary>4"),
                               Item("Subway", "showSubway:", "<Primary>5"),
                               Item("Relationships", "showRelationships:", "<Primary>7"),
                               // Filled from the page's mind maps; as with none until a page says.
                               Submenu("Mindmap", {Item("Create New Mindmap", "showNewMindmap:", "<Primary>6")}),
                               Separator(),
                               // Filled from the page's types.
                               Submenu("Show Item List", {}),
                               Item("Calendar Markers", "showCalendarMarkers:"),
                               Item("Toggle Calendar Markers", "toggleCalendarMarkers:"),
                               Item("Notifications", "toggleNotifications:"),
                               Separator(),
                               Item("Toggle Global Filter", "toggleGlobalFilter:"),
                               Item("Toggle Local Filter", "toggleLocalFilter:"),
                               Item("Clear Global Filter", "clearGlobalFilter:"),
                               Item("Clear Local Filter", "clearLocalFilter:"),
                               Separator(),
                               Item("Expand All Groups", "expandAllGroups:"),
                               Item("Collapse All Groups", "collapseAllGroups:"),
                               Item("Expand Parent Item", "expandParentItem:"),
                               Item("Collapse Parent Item", "collapseParentItem:"),
                               Separator(),
                               Submenu("Inspector", {
                                                        Item("Toggle Inspector", "toggleInspector:", "<Primary><Alt>i"),
                                                        Separator(),
                                                        Radio("Show Upon Selection", "automaticallyToggleInspector:", "behavior"),
                                                        Radio("Always Shown", "alwaysShowInspector:", "behavior"),
                                                        Radio("Always Hidden", "alwaysHideInspector:", "behavior"),
                                                        Separator(),
                                                        Item("Range", "showInspectorRangeTab:"),
                                                        Item("Constraints", "showInspectorConstraintsTab:"),
                                                        Item("Properties", "showInspectorPropertiesTab:"),
                                                        Item("Relationships", "showInspectorRelationshipsTab:"),
                                                        Item("Attachments", "showInspectorAttachmentsTab:"),
                                                    }),
                               WorkViewZoomMenu(),
                               Submenu("Text Size", {
                                                        Radio("Small", "useTextSizeSmall:", "size"),
                                                        Radio("Medium", "useTextSizeMedium:", "size"),
                                                        Radio("Large", "useTextSizeLarge:", "size"),
                                                        Radio("Huge", "useTextSizeXLarge:", "size"),
                                                        Radio("Jumbo", "useTextSizeXXLarge:", "size"),
                                                    }),
                               Separator(),
                               Item("Split Vertically", "splitVertically:"),
                               Item("Split Horizontally", "splitHorizontally:"),
                               Item("Add Split Top", "addSplitTop:"),
                               Item("Add Split Bottom", "addSplitBottom:"),
                               Item("Add Split Left", "addSplitLeft:"),
                               Item("Add Split Right", "addSplitRight:"),
                               Item("Close Split", "closeSplit:"),
                               Item("Close Other Splits", "closeOtherSplits:"),
                               Item("Switch Focus", "switchFocus:"),
                               Separator(),
                               Item("Scroll to Date", "scrollToDate:"),
                               Item("Scroll to Selection", "scrollToSelection:"),
                               Item("Bookmarks", "showBookmarks:"),
                           });
}

// Delete and Remove From View send separate actions, permanentDeleteItem: and removeItemFromView:,
// which must not be exchanged when titles are edited. Calendar Marker is the one entry of Add
// until the types are filled in, and it brings its own shortcut.
ItemPtr ItemMenu() {
    return Submenu("Item", {
                               // Filled from the page's types, then "Calendar Marker".
                               Submenu("Add", {Item("Calendar Marker", "addCalendarMarker:", "<Primary><Alt>m")}),
                               Separator(),
                               Item("Delete", "permanentDeleteItem:"),
                               Item("Remove From View", "removeItemFromView:"),
                               Separator(),
                               Item("Shift Items By…", "shiftItemsBy:"),
                               Item("Make Consecutive", "makeConsecutive:"),
                               Item("Make Dependent", "makeDependent:"),
                               Item("Remove Dependencies", "removeDependencies:"),
                               Separator(),
                               Item("Embed in New Parent", "embedInNewParent:"),
                               Item("Embed in Narrative Folder", "embedInNarrativeFolder:"),
                               Separator(),
                               Submenu("Select", {
                                                     Item("First", "selectFirstItem:"),
                                                     Item("Previous", "selectPreviousItem:"),
                                                     Item("Next", "selectNextItem:"),
                                                     Item("Last", "selectLastItem:"),
                                                     Item("All Before", "selectAllBeforeCurrentSelection:"),
                                                     Item("All After", "selectAllAfterCurrentSelection:"),
                                                 }),
                           });
}

// Sync Panel sends toggleSyncBinder:, so its handler goes by another word than the title.
ItemPtr SyncMenu() {
    return Submenu("Sync", {
                               Item("Sync Panel", "toggleSyncBinder:"),
                               Item("Sync Settings…", "showSyncSettings:"),
                               Item("Sync Now", "syncNow:"),
                           });
}

// Its place at the end of the bar comes from the list in MakeMainMenu, not from anything set here.
ItemPtr HelpMenu() {
    return Submenu("Help", {
                               Item("Ostrel Sendral Help", "openHelpWebsite:"),
                               Item("Tutorial", "showTutorial:"),
                           });
}

}  // namespace

// Each call builds its menus anew, so whatever was filled into an earlier tree, such as recent
// documents or item types, is not in the new one.
std::shared_ptr<kit::Menu> MakeMainMenu() {
    auto main = std::make_shared<kit::Menu>("Main");
    // The order of this list is the order of the top-level menus. The references stay valid
    // because the braced list, with the entries it holds, lives until the loop ends.
    for (const ItemPtr& menu : {ApplicationMenu(), FileMenu(), EditMenu(), ViewMenu(), ItemMenu(), SyncMenu(), HelpMenu()}) {
        main->addItem(menu);
    }
    return main;
}

// The titles must match those given to Submenu in the builders, for example {"View", "Inspector"};
// a title changed there needs the same change at the callers. Since the result can be null, a
// caller has to test it before filling the menu.
std::shared_ptr<kit::Menu> MainSubmenu(const std::vector<std::string>& titles) {
    const std::shared_ptr<kit::Menu>& main = kit::Application::shared()->mainMenu();
    return main ? main->submenuAtPath(titles) : nullptr;
}
