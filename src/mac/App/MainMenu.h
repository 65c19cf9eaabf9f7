#pragma once
// The program's main menu: every item of the application and of the
// document windows, with its title, action, tag and accelerator. The code
// looks some of them up by title ("View", "Show Item List", "Item", "Add",
// "Mindmap", "Workview Zoom", "Inspector", "Text Size") and fills the three
// menus built from the page's lists (Add, Show Item List, Mindmap); the
// document controller fills File > Open Recent.
#include <memory>
#include <string>
#include <vector>

#include "kit/Menu.h"

std::shared_ptr<kit::Menu> MakeMainMenu();

// The submenu of the application's main menu at the path of titles; none
// while there is no main menu or no such submenu.
std::shared_ptr<kit::Menu> MainSubmenu(const std::vector<std::string>& titles);

// The percentages of View > Workview Zoom, each the tag of its item.
inline constexpr long kWorkViewZoomPercentages[] = {50, 75, 100, 125, 150, 200};
