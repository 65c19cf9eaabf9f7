#pragma once
// Menus as plain objects: items with a title, the action they send, a tag,
// an accelerator, an enabled and a checked state, and a submenu. The
// application's main menu is one such tree (Application::setMainMenu); the
// backend shows it and follows every later change through the listener.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class Menu;

class MenuItem {
public:
    // Called with the item whose state changed, or with none when items were
    // added or removed somewhere in the tree.
    using Listener = std::function<void(const MenuItem* changed)>;

    // An item sending action (none for an item that only holds a submenu);
    // accelerator in GTK's form ("<Primary>z"); checkable items show their
    // state as a check mark.
    MenuItem(std::string title, std::string action = {}, long tag = 0, std::string accelerator = {},
             bool checkable = false);
    static std::shared_ptr<MenuItem> separator();

    const std::string& title() const { return title_; }
    const std::string& action() const { return action_; }
    long tag() const { return tag_; }
    const std::string& accelerator() const { return accelerator_; }
    bool isCheckable() const { return checkable_; }
    bool isSeparator() const { return separator_; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool state() const { return state_; }
    void setState(bool on);

    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> submenu);

private:
    friend class Menu;
    void attach(const std::shared_ptr<Listener>& listener);
    void notify(const MenuItem* changed) const;

    std::string title_;
    std::string action_;
    long tag_ = 0;
    std::string accelerator_;
    bool checkable_ = false;
    bool separator_ = false;
    bool enabled_ = true;
    bool state_ = false;
    std::shared_ptr<Menu> submenu_;
    std::shared_ptr<Listener> listener_;
};

class Menu {
public:
    explicit Menu(std::string title = {}) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    void addItem(std::shared_ptr<MenuItem> item);
    void removeAllItems();
    // The first item of this menu (not of its submenus) with that title.
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;

    // For the backend showing the tree: follows every later change.
    void setListener(MenuItem::Listener listener);

private:
    friend class MenuItem;
    void attach(const std::shared_ptr<MenuItem::Listener>& listener);

    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::shared_ptr<MenuItem::Listener> listener_;
};

}  // namespace kit
