#pragma once
// Menus as plain objects: items with a title, the action they send, a tag,
// an accelerator, an enabled and a checked state, and a submenu. The
// application's main menu is one such tree (Application::setMainMenu); the
// backend shows it and follows every later change through the listener, so
// enabled states and check marks are pushed into the tree, never asked for
// when a menu opens (Application::validateMenus does the asking).
//
// Check marks come in two kinds: a check item is on or off by itself; the
// radio items of one group within one menu have at most one of them on, and
// turning one on turns the others off.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class Menu;

// What a menu action is sent with: the item's title and tag (empty and 0
// for an action sent from code).
struct ActionSender {
    std::string title;
    long tag = 0;
};

class MenuItem {
public:
    enum class Kind { Plain, Check, Radio };

    // An item sending action (none for an item that only holds a submenu);
    // accelerator in GTK's form ("<Primary>z"); checkable items show their
    // state as a check mark.
    MenuItem(std::string title, std::string action = {}, long tag = 0, std::string accelerator = {},
             bool checkable = false);
    static std::shared_ptr<MenuItem> separator();
    // An item of the radio group (named within its menu).
    static std::shared_ptr<MenuItem> radio(std::string title, std::string action, long tag, std::string group,
                                           std::string accelerator = {});

    const std::string& title() const { return title_; }
    const std::string& action() const { return action_; }
    long tag() const { return tag_; }
    const std::string& accelerator() const { return accelerator_; }
    Kind kind() const { return kind_; }
    bool isCheckable() const { return kind_ != Kind::Plain; }
    const std::string& radioGroup() const { return group_; }
    bool isSeparator() const { return separator_; }
    ActionSender sender() const { return {title_, tag_}; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool state() const { return state_; }
    // On a radio item, on also turns the other items of its group off.
    void setState(bool on);

    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> submenu);
    // The menu that holds this item; none while it is in none.
    Menu* menu() const { return menu_; }

    // Same title, action, tag, accelerator, kind and group, and neither
    // holds a submenu: the one can stand for the other in a menu.
    bool isLike(const MenuItem& other) const;

private:
    friend class Menu;
    void notifyItem();

    std::string title_;
    std::string action_;
    long tag_ = 0;
    std::string accelerator_;
    Kind kind_ = Kind::Plain;
    std::string group_;
    bool separator_ = false;
    bool enabled_ = true;
    bool state_ = false;
    std::shared_ptr<Menu> submenu_;
    Menu* menu_ = nullptr;
};

// One change in the tree: the item whose state or enabled flag changed, or
// (item none) the menu whose items were replaced; both none when a submenu
// was set or taken away somewhere.
struct MenuChange {
    const Menu* menu = nullptr;
    const MenuItem* item = nullptr;
};

class Menu {
public:
    using Listener = std::function<void(const MenuChange& change)>;

    explicit Menu(std::string title = {}) : title_(std::move(title)) {}
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    const std::string& title() const { return title_; }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    void addItem(std::shared_ptr<MenuItem> item);
    void removeAllItems();
    // Replaces every item at once (one change for the listener). When the
    // new items are like the current ones, one for one, the current items
    // stay and nobody is told; answers whether the items changed.
    bool setItems(std::vector<std::shared_ptr<MenuItem>> items);

    // The first item of this menu (not of its submenus) with that title.
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
    // The submenu of that item of this menu; none without one.
    std::shared_ptr<Menu> submenuWithTitle(const std::string& title) const;
    // The item reached by following titles from this menu through submenus
    // ({"View", "Inspector", "Always Shown"}); none when a step is missing.
    std::shared_ptr<MenuItem> itemAtPath(const std::vector<std::string>& titles) const;
    std::shared_ptr<Menu> submenuAtPath(const std::vector<std::string>& titles) const;
    // Every item of the tree, depth first, in menu order (separators too).
    void forEachItem(const std::function<void(const std::shared_ptr<MenuItem>&)>& visit) const;

    // The menu that holds the item whose submenu this is; none at the top.
    Menu* parent() const { return parent_; }

    // For the backend showing the tree (set on its top menu): follows every
    // later change anywhere in the tree.
    void setListener(Listener listener);

private:
    friend class MenuItem;
    void adopt(const std::shared_ptr<MenuItem>& item);
    void notify(const MenuChange& change) const;

    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    Menu* parent_ = nullptr;
    Listener listener_;
};

}  // namespace kit
