#pragma once
// The program's main menu: the items the application delegate keeps, the
// platform's own file and edit items, and the menus whose check marks follow
// the preferences.
#include <memory>

#include "kit/Menu.h"

std::shared_ptr<kit::Menu> MakeMainMenu();
