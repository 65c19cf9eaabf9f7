// The menus the window's pushes feed: the item-type and mind-map menus, the
// text-size marks and the inspector marks. Not built yet: the pushes store
// their lists, and these leave the menus as they are.
#include "App/MacDocument.h"

void MacDocument::updateTypeMenus() {}
void MacDocument::updateMindmapMenu() {}
void MacDocument::updateFontPercentageMenu(std::optional<double>) {}
void MacDocument::updateInspectorBehavior(const Text&, const Text&) {}
