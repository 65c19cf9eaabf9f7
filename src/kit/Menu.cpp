#include "kit/Menu.h"

namespace kit {

MenuItem::MenuItem(std::string title, std::string action, long tag, std::string accelerator, bool checkable)
    : title_(std::move(title)), action_(std::move(action)), tag_(tag), accelerator_(std::move(accelerator)),
      kind_(checkable ? Kind::Check : Kind::Plain) {}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>("");
    item->separator_ = true;
    return item;
}

std::shared_ptr<MenuItem> MenuItem::radio(std::string title, std::string action, long tag, std::string group,
                                          std::string accelerator) {
    auto item = std::make_shared<MenuItem>(std::move(title), std::move(action), tag, std::move(accelerator));
    item->kind_ = Kind::Radio;
    item->group_ = std::move(group);
    return item;
}

void MenuItem::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    notifyItem();
}

void MenuItem::setState(bool on) {
    if (on && kind_ == Kind::Radio && menu_ != nullptr) {
        for (const auto& other : menu_->items()) {
            if (other.get() != this && other->kind_ == Kind::Radio && other->group_ == group_) other->setState(false);
        }
    }
    if (state_ == on) return;
    state_ = on;
    notifyItem();
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
    if (submenu_) submenu_->parent_ = nullptr;
    submenu_ = std::move(submenu);
    if (submenu_) submenu_->parent_ = menu_;
    if (menu_ != nullptr) menu_->notify({});
}

bool MenuItem::isLike(const MenuItem& other) const {
    return title_ == other.title_ && action_ == other.action_ && tag_ == other.tag_ &&
           accelerator_ == other.accelerator_ && kind_ == other.kind_ && group_ == other.group_ &&
           separator_ == other.separator_ && !submenu_ && !other.submenu_;
}

void MenuItem::notifyItem() {
    if (menu_ != nullptr) menu_->notify({menu_, this});
}

Menu::~Menu() {
    for (const auto& item : items_) {
        item->menu_ = nullptr;
        if (item->submenu_) item->submenu_->parent_ = nullptr;
    }
}

void Menu::adopt(const std::shared_ptr<MenuItem>& item) {
    item->menu_ = this;
    if (item->submenu_) item->submenu_->parent_ = this;
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
    if (!item) return;
    adopt(item);
    items_.push_back(std::move(item));
    notify({this, nullptr});
}

void Menu::removeAllItems() { setItems({}); }

bool Menu::setItems(std::vector<std::shared_ptr<MenuItem>> items) {
    std::erase(items, nullptr);
    bool same = items.size() == items_.size();
    for (std::size_t i = 0; same && i < items.size(); ++i) same = items_[i]->isLike(*items[i]);
    if (same) return false;
    for (const auto& item : items_) {
        item->menu_ = nullptr;
        if (item->submenu_) item->submenu_->parent_ = nullptr;
    }
    items_ = std::move(items);
    for (const auto& item : items_) adopt(item);
    notify({this, nullptr});
    return true;
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const {
    for (const auto& item : items_) {
        if (!item->isSeparator() && item->title() == title) return item;
    }
    return nullptr;
}

std::shared_ptr<Menu> Menu::submenuWithTitle(const std::string& title) const {
    const std::shared_ptr<MenuItem> item = itemWithTitle(title);
    return item ? item->submenu() : nullptr;
}

std::shared_ptr<MenuItem> Menu::itemAtPath(const std::vector<std::string>& titles) const {
    const Menu* menu = this;
    std::shared_ptr<MenuItem> item;
    for (const std::string& title : titles) {
        if (menu == nullptr) return nullptr;
        item = menu->itemWithTitle(title);
        if (!item) return nullptr;
        menu = item->submenu().get();
    }
    return item;
}

std::shared_ptr<Menu> Menu::submenuAtPath(const std::vector<std::string>& titles) const {
    const std::shared_ptr<MenuItem> item = itemAtPath(titles);
    return item ? item->submenu() : nullptr;
}

void Menu::forEachItem(const std::function<void(const std::shared_ptr<MenuItem>&)>& visit) const {
    // A copy: a visit may change the menus it walks through.
    const std::vector<std::shared_ptr<MenuItem>> items = items_;
    for (const auto& item : items) {
        visit(item);
        if (const std::shared_ptr<Menu> submenu = item->submenu()) submenu->forEachItem(visit);
    }
}

void Menu::setListener(Listener listener) { listener_ = std::move(listener); }

void Menu::notify(const MenuChange& change) const {
    for (const Menu* menu = this; menu != nullptr; menu = menu->parent_) {
        if (!menu->listener_) continue;
        const Listener listener = menu->listener_;  // it may be replaced while it runs
        listener(change);
    }
}

}  // namespace kit
