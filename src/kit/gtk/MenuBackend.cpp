/*
 * Mirrors the kit's menu tree into a GMenu menubar and a set of application actions, and turns an
 * activation back into the item's own action. show takes the tree and listens to it; a change then
 * updates one action, refills one menu or rebuilds the whole bar. What fill makes for a menu is
 * recorded under that menu's address, and clear undoes it from the record, so a menu must be
 * cleared before it is filled again. The functions at the end read the menubar model back by item
 * titles and do not use the tree.
 */
#include "kit/gtk/MenuBackend.h"

#include <algorithm>
#include <charconv>

#include "kit/Application.h"
#include "kit/Menu.h"

namespace kit::gtk {

namespace {

using ItemList = std::vector<std::weak_ptr<MenuItem>>;

// GTK reads an underscore in a menu label as the mark of its mnemonic: a
// title shows as written ("my_plan.ostrel") only with its underscores doubled.
std::string Label(const std::string& title) {
    std::string label;
    for (const char c : title) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

// Gives the form under which GTK files accelerators: "m3" with target "2" becomes "app.m3::2", and
// without a target just "app.m3". GLib does the printing, so the quoting rules for targets stay
// its own.
std::string Detailed(const std::string& name, const std::optional<std::string>& target) {
    const std::string full = "app." + name;
    if (!target) return full;
    // g_variant_new_string returns a floating reference; sinking it makes it ours, to be dropped
    // below once the name is printed.
    GVariant* value = g_variant_ref_sink(g_variant_new_string(target->c_str()));
    gchar* printed = g_action_print_detailed_name(full.c_str(), value);
    std::string detailed = printed;
    g_free(printed);
    g_variant_unref(value);
    return detailed;
}

// Goes from an activated action to the menu item behind it. The item is then checked twice, by its
// own enabled flag and by the application, before its action is sent.
void OnActivate(GSimpleAction*, GVariant* parameter, gpointer data) {
    // Held: the action may rebuild the menu that holds the item.
    const std::shared_ptr<ItemList> items = *static_cast<std::shared_ptr<ItemList>*>(data);
    // An action without a parameter serves a single item, which sits at index 0.
    std::size_t index = 0;
    if (parameter != nullptr && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) {
        // A radio entry's target is its item's index written in digits: "2" picks the third item
        // of the group.
        const char* text = g_variant_get_string(parameter, nullptr);
        const char* end = text + std::char_traits<char>::length(text);
        if (std::from_chars(text, end, index).ptr != end) return;
    }
    if (index >= items->size()) return;
    const std::shared_ptr<MenuItem> item = (*items)[index].lock();
    // The items are held weakly, so one may have gone by now. The enabled test matters for radio
    // groups: their shared action is enabled as long as one member is, so a disabled member can
    // still be activated.
    if (!item || !item->isEnabled()) return;
    const std::shared_ptr<Application> application = Application::shared();
    // What the answer depends on may have changed since it was last pushed.
    if (!application->validateMenuItem(*item)) {
        // Setting the flag on the item, not on the GTK action, lets the change travel the same way
        // as any other.
        item->setEnabled(false);
        return;
    }
    // The item's owner sets the check mark; the action shows what it sets.
    application->sendAction(item->action(), item->sender());
}

}  // namespace

// One GAction of the application and what is needed to take it away again. byItem_ points at these
// objects, which are owned by the Shown record of the menu they were made for.
struct MenuBackend::Action {
    std::string name;  // without "app."
    GSimpleAction* action = nullptr;
    bool radio = false;
    // The items it serves, in target order (a radio group's targets are
    // their indexes); shared with the activate handler.
    std::shared_ptr<ItemList> items = std::make_shared<ItemList>();
    // Kept because GTK stores accelerators apart from the action: removing the action would not
    // clear them.
    std::vector<std::string> accelerated;  // detailed names given accelerators
};

// What fill made for one menu, which is all that clear needs to undo it. The model is an owned
// reference.
struct MenuBackend::Shown {
    GMenu* model = nullptr;
    // Held until the menu is cleared: the keys below stay valid until then.
    std::vector<std::shared_ptr<const MenuItem>> items;
    // The submenus as they were when filled; clear goes down through these, since the menu itself
    // may hold others by then.
    std::vector<std::shared_ptr<const Menu>> submenus;
    std::vector<std::unique_ptr<Action>> actions;
};

MenuBackend::MenuBackend(GtkApplication* app) : app_(app), root_(g_menu_new()) {}

// The listener captures this, so it is dropped before anything else. Clearing then takes our
// actions and accelerators off the application, which may live on.
MenuBackend::~MenuBackend() {
    if (menu_) {
        menu_->setListener(nullptr);
        clear(*menu_);
    }
    g_object_unref(root_);
}

void MenuBackend::show(const std::shared_ptr<Menu>& menu) {
    if (menu_) {
        menu_->setListener(nullptr);
        // The old tree is cleared while menu_ still points at it, as its address is the key of its
        // record.
        clear(*menu_);
    }
    menu_ = menu;
    if (menu_) menu_->setListener([this](const MenuChange& change) { changed(change); });
    rebuild();
}

// Picks the smallest update that covers the change: an item touches its action, a menu on show is
// refilled, and a change that names neither, or a menu without a record, rebuilds everything.
void MenuBackend::changed(const MenuChange& change) {
    if (change.item != nullptr) {
        update(*change.item);
    } else if (change.menu != nullptr && shown_.count(change.menu) != 0) {
        refill(*change.menu);
    } else {
        rebuild();
    }
}

void MenuBackend::rebuild() {
    // After show this finds no record for the new menu and does nothing; when called from changed
    // it undoes the previous fill.
    if (menu_) clear(*menu_);
    g_menu_remove_all(root_);
    if (!menu_) {
        gtk_application_set_menubar(app_, nullptr);
        return;
    }
    fill(*menu_, root_);
    // The menubar keeps the same root model across rebuilds and follows its change signals, so it
    // is set only the first time or after it was taken away for a null menu.
    if (gtk_application_get_menubar(app_) != G_MENU_MODEL(root_)) gtk_application_set_menubar(app_, G_MENU_MODEL(root_));
}

void MenuBackend::refill(const Menu& menu) {
    // clear drops the record's reference to the model, so one more is held until the refill is
    // done. The parent entry links to this very GMenu, so filling the same object again updates
    // the submenu without touching the parent.
    GMenu* model = G_MENU(g_object_ref(shown_.at(&menu)->model));
    clear(menu);
    g_menu_remove_all(model);
    fill(menu, model);
    g_object_unref(model);
}

// Makes an action under a new name, connects it and adds it to the application. The raw pointer
// returned is owned by the caller, and fill puts it into its record at once.
MenuBackend::Action* MenuBackend::addAction(bool radio, bool stateful) {
    auto action = std::make_unique<Action>();
    // Written with to_chars: GCC 12's optimiser warns falsely (-Wrestrict) on "m" + std::to_string(n).
    char name[24] = {'m'};
    // The buffer has room: "m" and the 20 digits of the largest 64-bit number take 21 of the 24
    // bytes. The counter only goes up, so a refilled menu gets new names and no entry can reach an
    // old action.
    auto written = std::to_chars(name + 1, name + sizeof name, nextAction_++);
    action->name.assign(name, written.ptr);
    action->radio = radio;
    if (radio) {
        // A radio action starts with the state "", which equals no index, so no member is marked
        // until update sets it.
        action->action = g_simple_action_new_stateful(action->name.c_str(), G_VARIANT_TYPE_STRING, g_variant_new_string(""));
    } else if (stateful) {
        action->action = g_simple_action_new_stateful(action->name.c_str(), nullptr, g_variant_new_boolean(FALSE));
    } else {
        action->action = g_simple_action_new(action->name.c_str(), nullptr);
    }
    // With a handler connected, GSimpleAction does not toggle a boolean state by itself, so the
    // check mark moves only through update. The handler gets its own shared pointer to the item
    // list, freed with the closure, so the list stays valid even if the Action is deleted while
    // the handler runs.
    g_signal_connect_data(action->action, "activate", G_CALLBACK(OnActivate), new std::shared_ptr<ItemList>(action->items),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ItemList>*>(data); },
                          GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action->action));
    return action.release();
}

void MenuBackend::removeAction(Action& action) {
    const char* none[] = {nullptr};
    // An empty list clears the accelerators of a detailed name; left in place they would stay
    // registered for a name that no longer exists.
    for (const std::string& detailed : action.accelerated) gtk_application_set_accels_for_action(app_, detailed.c_str(), none);
    g_action_map_remove_action(G_ACTION_MAP(app_), action.name.c_str());
    g_object_unref(action.action);
}

// Builds the model, the actions and the record for one menu, calling itself for submenus. The
// order of the items is kept, and the actions get their enabled flags and states at the very end.
void MenuBackend::fill(const Menu& menu, GMenu* model) {
    auto shown = std::make_unique<Shown>();
    shown->model = G_MENU(g_object_ref(model));
    const bool sectioned = std::any_of(menu.items().begin(), menu.items().end(),
                                       [](const std::shared_ptr<MenuItem>& item) { return item->isSeparator(); });
    // Without separators the items go straight into the model, and the extra reference makes the
    // release at the end right in both cases.
    GMenu* section = sectioned ? g_menu_new() : G_MENU(g_object_ref(model));
    auto flush = [&] {
        // An empty section is left out, so a leading, trailing or doubled separator adds nothing:
        // A, separator, separator, B gives the two sections [A] and [B].
        if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
        section = g_menu_new();
    };
    // Local to this call: a group name used again in a submenu gets an action of its own there.
    std::vector<std::pair<std::string, Action*>> groups;
    std::vector<const MenuItem*> made;
    for (const auto& item : menu.items()) {
        shown->items.push_back(item);
        if (item->isSeparator()) {
            if (sectioned) flush();
            continue;
        }
        if (const std::shared_ptr<Menu> submenu = item->submenu()) {
            GMenu* sub = g_menu_new();
            fill(*submenu, sub);
            g_menu_append_submenu(section, Label(item->title()).c_str(), G_MENU_MODEL(sub));
            // The link in the parent entry holds its own reference to the submenu's model.
            g_object_unref(sub);
            shown->submenus.push_back(submenu);
            continue;
        }
        // Such an item is a bare label: it gets no action and no entry in byItem_, so update
        // passes over it.
        if (item->action().empty()) {
            g_menu_append(section, Label(item->title()).c_str(), nullptr);
            continue;
        }
        Action* action = nullptr;
        std::optional<std::string> target;
        if (item->kind() == MenuItem::Kind::Radio) {
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == item->radioGroup(); });
            if (found == groups.end()) {
                action = addAction(true, true);
                shown->actions.emplace_back(action);
                groups.emplace_back(item->radioGroup(), action);
            } else {
                action = found->second;
            }
            // Read before the item joins the list below, so the target equals the index it is
            // about to get: "0" for the first of a group, "1" for the second.
            target = std::to_string(action->items->size());
            GMenuItem* entry = g_menu_item_new(Label(item->title()).c_str(), nullptr);
            g_menu_item_set_action_and_target_value(entry, ("app." + action->name).c_str(), g_variant_new_string(target->c_str()));
            g_menu_append_item(section, entry);
            g_object_unref(entry);
        } else {
            action = addAction(false, item->isCheckable());
            shown->actions.emplace_back(action);
            g_menu_append(section, Label(item->title()).c_str(), ("app." + action->name).c_str());
        }
        action->items->push_back(item);
        if (!item->accelerator().empty()) {
            const std::string detailed = Detailed(action->name, target);
            const char* accels[] = {item->accelerator().c_str(), nullptr};
            gtk_application_set_accels_for_action(app_, detailed.c_str(), accels);
            action->accelerated.push_back(detailed);
        }
        byItem_[item.get()] = action;
        made.push_back(item.get());
    }
    if (sectioned) flush();
    g_object_unref(section);
    shown_[&menu] = std::move(shown);
    // Done last because a radio action's state depends on its whole group, which is complete only
    // now.
    for (const MenuItem* item : made) update(*item);
}

// Undoes fill for a menu and the submenus recorded below it; a menu without a record is left
// alone. It works from the record and uses the menu only as a key, since its items may already
// have been replaced.
void MenuBackend::clear(const Menu& menu) {
    const auto found = shown_.find(&menu);
    if (found == shown_.end()) return;
    // Moving the record out keeps its items and submenus alive until the end of this call, even if
    // the tree has let go of them.
    std::unique_ptr<Shown> shown = std::move(found->second);
    shown_.erase(found);
    for (const auto& submenu : shown->submenus) clear(*submenu);
    // These entries point at the actions removed next, so they have to go with them.
    for (const auto& item : shown->items) byItem_.erase(item.get());
    for (const auto& action : shown->actions) removeAction(*action);
    g_object_unref(shown->model);
}

// Pushes an item's enabled flag and state to its action. For a radio member the whole group is
// worked out anew: with members off and disabled, on and enabled, off and enabled, the action is
// enabled and its state is "1".
void MenuBackend::update(const MenuItem& item) {
    const auto found = byItem_.find(&item);
    if (found == byItem_.end()) return;
    Action& action = *found->second;
    if (!action.radio) {
        g_simple_action_set_enabled(action.action, item.isEnabled());
        if (item.isCheckable()) g_simple_action_set_state(action.action, g_variant_new_boolean(item.state()));
        return;
    }
    bool enabled = false;
    std::string on;
    for (std::size_t i = 0; i < action.items->size(); ++i) {
        const std::shared_ptr<MenuItem> member = (*action.items)[i].lock();
        // A member that has gone is skipped but keeps its place, so the indexes still match the
        // targets in the model.
        if (!member) continue;
        enabled = enabled || member->isEnabled();
        // The first member that is on wins, as the action can hold only one target.
        if (on.empty() && member->state()) on = std::to_string(i);
    }
    g_simple_action_set_enabled(action.action, enabled);
    g_simple_action_set_state(action.action, g_variant_new_string(on.c_str()));
}

namespace {

// A menu entry found by its titles. Whoever receives it must unref the target when it is not null.
struct Found {
    std::string action;  // with its "app." prefix
    GVariant* target = nullptr;  // owned
};

// Looks for the labels from model down, looking into sections as if their
// items were the menu's own.
std::optional<Found> Lookup(GMenuModel* model, const std::vector<std::string>& labels, std::size_t depth) {
    const int count = g_menu_model_get_n_items(model);
    for (int i = 0; i < count; ++i) {
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            // The depth stays the same, as a section is not a level of the titles. When it holds
            // no match the search goes on with the next entry.
            std::optional<Found> found = Lookup(section, labels, depth);
            g_object_unref(section);
            if (found) return found;
            continue;
        }
        gchar* label = nullptr;
        if (!g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) continue;
        // The model holds titles with doubled underscores, so the wanted title goes through the
        // same change before comparing.
        const bool match = Label(labels[depth]) == label;
        g_free(label);
        if (!match) continue;
        if (depth + 1 < labels.size()) {
            GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU);
            if (submenu == nullptr) return std::nullopt;
            std::optional<Found> found = Lookup(submenu, labels, depth + 1);
            g_object_unref(submenu);
            // The first entry with a matching title decides: a later one with the same title is
            // not tried, even if nothing is found below this one.
            return found;
        }
        gchar* action = nullptr;
        // The entry exists but does nothing, which differs from not found: FindMenubarEntry then
        // returns an entry with its default values, and ActivateMenubarEntry returns false.
        if (!g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action)) return Found{};
        Found found{action, g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr)};
        g_free(action);
        return found;
    }
    return std::nullopt;
}

std::optional<Found> LookupInMenubar(GtkApplication* app, const std::vector<std::string>& labels) {
    GMenuModel* bar = gtk_application_get_menubar(app);
    if (bar == nullptr || labels.empty()) return std::nullopt;
    return Lookup(bar, labels, 0);
}

}  // namespace

std::optional<MenubarEntry> FindMenubarEntry(GtkApplication* app, const std::vector<std::string>& labels) {
    std::optional<Found> found = LookupInMenubar(app, labels);
    if (!found) return std::nullopt;
    MenubarEntry entry;
    if (found->action.rfind("app.", 0) == 0) {
        // The action group of the application knows its actions without the "app." prefix, which
        // only menus and accelerators use.
        const std::string name = found->action.substr(4);
        GActionGroup* group = G_ACTION_GROUP(app);
        entry.enabled = g_action_group_get_action_enabled(group, name.c_str());
        if (GVariant* state = g_action_group_get_action_state(group, name.c_str())) {
            if (g_variant_is_of_type(state, G_VARIANT_TYPE_BOOLEAN)) {
                // A check item has a boolean state. A radio item is checked when the group's state
                // equals its own target, and an action without a state leaves checked empty.
                entry.checked = g_variant_get_boolean(state) != FALSE;
            } else if (found->target != nullptr) {
                entry.checked = g_variant_equal(state, found->target) != FALSE;
            }
            g_variant_unref(state);
        }
        gchar* detailed = g_action_print_detailed_name(found->action.c_str(), found->target);
        entry.detailedAction = detailed;
        gchar** accels = gtk_application_get_accels_for_action(app, detailed);
        for (gchar** accel = accels; accel != nullptr && *accel != nullptr; ++accel) entry.accelerators.emplace_back(*accel);
        g_strfreev(accels);
        g_free(detailed);
    }
    if (found->target != nullptr) g_variant_unref(found->target);
    return entry;
}

bool ActivateMenubarEntry(GtkApplication* app, const std::vector<std::string>& labels) {
    std::optional<Found> found = LookupInMenubar(app, labels);
    if (!found || found->action.rfind("app.", 0) != 0) {
        if (found && found->target != nullptr) g_variant_unref(found->target);
        return false;
    }
    // True means the action was asked to run, not that it did: GSimpleAction ignores activation
    // while disabled, and OnActivate may still turn the item down.
    g_action_group_activate_action(G_ACTION_GROUP(app), found->action.substr(4).c_str(), found->target);
    if (found->target != nullptr) g_variant_unref(found->target);
    return true;
}

}  // namespace kit::gtk
