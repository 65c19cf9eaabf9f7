#pragma once
// The main menu as GTK shows it: a GMenu model built from the kit's menu
// tree, one application action ("app.item<N>") per item with an action,
// stateful for checkable items, and the items' accelerators. The tree's
// listener keeps actions in step: a changed state or enabled flag updates
// its action; added or removed items rebuild the model.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtk/gtk.h>

namespace kit {
class Menu;
class MenuItem;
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
    struct Binding;
    void rebuild();
    GMenu* build(const Menu& menu);
    void update(const MenuItem& item);
    void clearActions();

    GtkApplication* app_;
    std::shared_ptr<Menu> menu_;
    std::vector<std::unique_ptr<Binding>> bindings_;
    std::unordered_map<const MenuItem*, Binding*> byItem_;
};

}  // namespace kit::gtk
