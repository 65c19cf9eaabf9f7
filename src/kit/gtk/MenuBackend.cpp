#include "kit/gtk/MenuBackend.h"

#include "kit/Application.h"
#include "kit/Menu.h"

namespace kit::gtk {

struct MenuBackend::Binding {
    std::weak_ptr<MenuItem> item;
    std::string name;  // without "app."
    GSimpleAction* action = nullptr;
};

namespace {

void OnActivate(GSimpleAction* action, GVariant*, gpointer data) {
    auto* binding = static_cast<std::weak_ptr<MenuItem>*>(data);
    std::shared_ptr<MenuItem> item = binding->lock();
    if (!item) return;
    if (item->isCheckable()) {
        // The item's owner decides the new state; the action shows what it sets.
        g_simple_action_set_state(action, g_variant_new_boolean(item->state()));
    }
    Application::shared()->sendAction(item->action(), item->tag());
}

}  // namespace

MenuBackend::MenuBackend(GtkApplication* app) : app_(app) {}

MenuBackend::~MenuBackend() {
    if (menu_) menu_->setListener(nullptr);
    clearActions();
}

void MenuBackend::show(const std::shared_ptr<Menu>& menu) {
    if (menu_ && menu_ != menu) menu_->setListener(nullptr);
    menu_ = menu;
    if (menu_) {
        menu_->setListener([this](const MenuItem* changed) {
            if (changed == nullptr) {
                rebuild();
            } else {
                update(*changed);
            }
        });
    }
    rebuild();
}

void MenuBackend::clearActions() {
    for (const auto& binding : bindings_) {
        g_action_map_remove_action(G_ACTION_MAP(app_), binding->name.c_str());
        g_object_unref(binding->action);
    }
    bindings_.clear();
    byItem_.clear();
}

void MenuBackend::rebuild() {
    clearActions();
    if (!menu_) {
        gtk_application_set_menubar(app_, nullptr);
        return;
    }
    GMenu* model = build(*menu_);
    gtk_application_set_menubar(app_, G_MENU_MODEL(model));
    g_object_unref(model);
}

GMenu* MenuBackend::build(const Menu& menu) {
    GMenu* model = g_menu_new();
    GMenu* section = g_menu_new();
    auto flush = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
        section = g_menu_new();
    };
    for (const auto& item : menu.items()) {
        if (item->isSeparator()) {
            flush();
            continue;
        }
        if (item->submenu()) {
            GMenu* sub = build(*item->submenu());
            g_menu_append_submenu(section, item->title().c_str(), G_MENU_MODEL(sub));
            g_object_unref(sub);
            continue;
        }
        auto binding = std::make_unique<Binding>();
        binding->item = item;
        binding->name = "item" + std::to_string(bindings_.size());
        binding->action = item->isCheckable()
                              ? g_simple_action_new_stateful(binding->name.c_str(), nullptr,
                                                             g_variant_new_boolean(item->state()))
                              : g_simple_action_new(binding->name.c_str(), nullptr);
        g_simple_action_set_enabled(binding->action, item->isEnabled() && !item->action().empty());
        g_signal_connect_data(binding->action, "activate", G_CALLBACK(OnActivate),
                              new std::weak_ptr<MenuItem>(item),
                              [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<MenuItem>*>(data); },
                              GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(binding->action));
        const std::string detailed = "app." + binding->name;
        g_menu_append(section, item->title().c_str(), detailed.c_str());
        if (!item->accelerator().empty()) {
            const char* accels[] = {item->accelerator().c_str(), nullptr};
            gtk_application_set_accels_for_action(app_, detailed.c_str(), accels);
        }
        byItem_[item.get()] = binding.get();
        bindings_.push_back(std::move(binding));
    }
    flush();
    g_object_unref(section);
    return model;
}

void MenuBackend::update(const MenuItem& item) {
    const auto found = byItem_.find(&item);
    if (found == byItem_.end()) return;
    GSimpleAction* action = found->second->action;
    g_simple_action_set_enabled(action, item.isEnabled() && !item.action().empty());
    if (item.isCheckable()) g_simple_action_set_state(action, g_variant_new_boolean(item.state()));
}

}  // namespace kit::gtk
