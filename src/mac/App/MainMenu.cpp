#include "App/MainMenu.h"

namespace {

std::shared_ptr<kit::MenuItem> Item(const char* title, const char* action, const char* accelerator = "") {
    return std::make_shared<kit::MenuItem>(title, action, 0, accelerator);
}

std::shared_ptr<kit::MenuItem> Check(const char* title, const char* action) {
    return std::make_shared<kit::MenuItem>(title, action, 0, "", true);
}

std::shared_ptr<kit::MenuItem> Submenu(const char* title, std::initializer_list<std::shared_ptr<kit::MenuItem>> items) {
    auto menu = std::make_shared<kit::Menu>(title);
    for (const auto& item : items) menu->addItem(item);
    auto holder = std::make_shared<kit::MenuItem>(title);
    holder->setSubmenu(menu);
    return holder;
}

}  // namespace

std::shared_ptr<kit::Menu> MakeMainMenu() {
    auto main = std::make_shared<kit::Menu>("Main");
    main->addItem(Submenu("Ostrel Sendral", {
                                                Item("Check for Updates…", "checkForUpdateMenuAction:"),
                                                kit::MenuItem::separator(),
                                                Item("Quit", "terminate:", "<Primary>q"),
                                            }));
    main->addItem(Submenu("File", {
                                      Item("New", "newDocument:", "<Primary><Shift>n"),
                                      Item("Open…", "openDocument:", "<Primary>o"),
                                      kit::MenuItem::separator(),
                                      Item("Close", "performClose:", "<Primary>w"),
                                  }));
    main->addItem(Submenu("Edit", {
                                      Item("Undo", "undoBypass:", "<Primary>z"),
                                      Item("Redo", "redoBypass:", "<Primary><Shift>z"),
                                      kit::MenuItem::separator(),
                                      Item("Select All", "selectAllBypass:", "<Primary>a"),
                                  }));
    main->addItem(Submenu("View", {
                                      Submenu("Text Size", {
                                                               Check("Small", "useTextSizeSmall:"),
                                                               Check("Medium", "useTextSizeMedium:"),
                                                               Check("Large", "useTextSizeLarge:"),
                                                               Check("Huge", "useTextSizeXLarge:"),
                                                               Check("Jumbo", "useTextSizeXXLarge:"),
                                                           }),
                                  }));
    main->addItem(Submenu("Help", {Item("Ostrel Sendral Help", "openHelpWebsite:")}));
    return main;
}
