#pragma once
// The main menu as GTK shows it: a GMenu model built from the kit's menu
// tree, with application actions ("app.m<N>"): one per item with an action,
// stateful (a boolean) for check items, and one per radio group, whose state
// is the target of the item that is on ("" for none). Items keep their
// accelerators. The tree's listener keeps GTK in step: a changed state or
// enabled flag updates its action; a menu whose items were replaced is
// refilled in place, with new actions for its items, and nothing else of
// the menubar is touched.
//
// GTK enables per action, so the items of a radio group share one enabled
// state (on while any of them is enabled); activating one that is disabled
// does nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtk/gtk.h>

namespace kit {
class Menu;
class MenuItem;
struct MenuChange;
}  // namespace kit

namespace kit::gtk {

class MenuBackend {
public:
    explicit MenuBackend(GtkApplication* app);
    ~MenuBackend();
    MenuBackend(const MenuBackend&) = delete;
    MenuBackend& operator=(const MenuBackend&) = delete;

    void show(const std::shared_ptr<Menu>& menu);

private:
    struct Action;
    struct Shown;

    void changed(const MenuChange& change);
    void rebuild();
    // Fills model with menu's items, recording what it made under menu.
    void fill(const Menu& menu, GMenu* model);
    void clear(const Menu& menu);
    void refill(const Menu& menu);
    void update(const MenuItem& item);
    Action* addAction(bool radio, bool stateful);
    void removeAction(Action& action);

    GtkApplication* app_;
    std::shared_ptr<Menu> menu_;
    GMenu* root_ = nullptr;
    std::uint64_t nextAction_ = 0;
    std::unordered_map<const Menu*, std::unique_ptr<Shown>> shown_;
    std::unordered_map<const MenuItem*, Action*> byItem_;
};

// What the menubar of the running application shows for the item reached by
// these titles through its submenus: for tests and diagnostics.
struct MenubarEntry {
    std::string detailedAction;  // "app.m12" or "app.m3::2"
    bool enabled = false;
    // The check mark: none for an item that shows none.
    std::optional<bool> checked;
    std::vector<std::string> accelerators;
};
std::optional<MenubarEntry> FindMenubarEntry(GtkApplication* app, const std::vector<std::string>& labels);
// Activates that item's action as a click would; false when there is none.
bool ActivateMenubarEntry(GtkApplication* app, const std::vector<std::string>& labels);

}  // namespace kit::gtk
