/*
 * Builds a menu tree whose menus and items all point at one shared listener. Attaching runs down
 * from a menu through its items into their submenus, so a branch joins its new tree's listener as
 * it is added, and each change then calls that listener directly.
 */
#include "kit/Menu.h"

namespace kit {

MenuItem::MenuItem(std::string title, std::string action, long tag, std::string accelerator, bool checkable)
    : title_(std::move(title)), action_(std::move(action)), tag_(tag), accelerator_(std::move(accelerator)),
      checkable_(checkable) {}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>("");
    item->separator_ = true;
    return item;
}

void MenuItem::setEnabled(bool enabled) {
    // An unchanged value sends nothing, so a listener that sets the same value again does not call
    // itself endlessly.
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    notify(this);
}

void MenuItem::setState(bool on) {
    if (state_ == on) return;
    state_ = on;
    notify(this);
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
    submenu_ = std::move(submenu);
    // Before the item itself joins a menu this listener is null; addItem later passes the real one
    // down.
    if (submenu_) submenu_->attach(listener_);
    notify(nullptr);
}

void MenuItem::attach(const std::shared_ptr<Listener>& listener) {
    listener_ = listener;
    if (submenu_) submenu_->attach(listener);
}

void MenuItem::notify(const MenuItem* changed) const {
    if (listener_ && *listener_) (*listener_)(changed);
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
    if (!item) return;
    item->attach(listener_);
    items_.push_back(std::move(item));
    if (listener_ && *listener_) (*listener_)(nullptr);
}

void Menu::removeAllItems() {
    // Items can outlive the menu through other owners; once detached, their changes no longer
    // reach this tree's listener.
    for (const auto& item : items_) item->attach(nullptr);
    items_.clear();
    if (listener_ && *listener_) (*listener_)(nullptr);
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const {
    for (const auto& item : items_) {
        if (!item->isSeparator() && item->title() == title) return item;
    }
    return nullptr;
}

void Menu::setListener(MenuItem::Listener listener) {
    attach(listener ? std::make_shared<MenuItem::Listener>(std::move(listener)) : nullptr);
}

void Menu::attach(const std::shared_ptr<MenuItem::Listener>& listener) {
    listener_ = listener;
    for (const auto& item : items_) item->attach(listener);
}

}  // namespace kit
