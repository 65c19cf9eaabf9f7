#pragma once
// The menubar of a program that runs as a child process, reached over the
// session bus the way a desktop shell reaches it: the menus the application
// exports (org.gtk.Menus) are read, an item is found by its titles, and its
// action is described and activated (org.gtk.Actions).
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/support/Waiting.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace e2e {

class ProgramMenubar {
public:
    ProgramMenubar(const std::string& busAddress, const std::string& applicationId);
    ~ProgramMenubar();
    ProgramMenubar(const ProgramMenubar&) = delete;
    ProgramMenubar& operator=(const ProgramMenubar&) = delete;

    // The action of the item at the titles ("Sync", "Sync Now"), without its
    // "app." prefix; none while the menubar does not show it.
    std::optional<std::string> actionOf(const std::vector<std::string>& titles);
    // Whether that action is enabled now.
    bool isEnabled(const std::string& action);
    // Waits until the item is there and enabled, then chooses it.
    bool choose(const std::vector<std::string>& titles, std::chrono::milliseconds timeout = kPatience);

private:
    using MenuId = std::pair<unsigned, unsigned>;  // group, menu
    const std::vector<GVariant*>* items(MenuId menu);
    std::optional<std::string> find(MenuId menu, const std::vector<std::string>& titles, std::size_t depth);
    void forget();

    GDBusConnection* connection_ = nullptr;
    std::string name_;
    std::string path_;
    std::map<MenuId, std::vector<GVariant*>> menus_;
    std::vector<unsigned> started_;
};

}  // namespace e2e
