/*
 * Finds a menu item by its titles over D-Bus, then checks and activates its action. choose polls
 * actionOf and isEnabled until both succeed, then sends Activate. actionOf drops the cached menus
 * through forget and lets find descend from the root, while items fetches each menu group when it
 * is first needed. menus_ owns the GVariant items until forget releases them, so nothing borrowed
 * from them may be kept across an actionOf call.
 */
#include "e2e/support/ProgramMenubar.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>

namespace e2e {

namespace {

// Answers the reply, which the caller must unref, or null when there is no connection, the call
// fails, 5 seconds pass or the reply is not of replyType. The error's text is dropped, so callers
// see only that no answer came.
GVariant* Call(GDBusConnection* connection, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, const char* replyType) {
    if (connection == nullptr) {
        // The parameters arrive as a floating reference that the D-Bus call would take over.
        // Without a call they are sunk and released here, or they would leak.
        if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, name.c_str(), path.c_str(), interface, method, parameters,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  &error);
    if (error != nullptr) g_error_free(error);
    return reply;
}

}  // namespace

ProgramMenubar::ProgramMenubar(const std::string& busAddress, const std::string& applicationId)
    : name_(applicationId), path_("/" + applicationId) {
    // The object path follows from the id: a.b.C becomes /a/b/C.
    std::replace(path_.begin(), path_.end(), '.', '/');
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // After a failure connection_ stays null; each later Call then answers null, and choose runs
    // into its timeout and answers false.
    if (error != nullptr) {
        std::fprintf(stderr, "[menubar] %s\n", error->message);
        g_error_free(error);
    }
}

ProgramMenubar::~ProgramMenubar() {
    forget();
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

void ProgramMenubar::forget() {
    for (auto& [id, list] : menus_) {
        for (GVariant* item : list) g_variant_unref(item);
    }
    menus_.clear();
    // Start also subscribes this client to a group's changes, and End gives that up. Every group
    // asked for is listed, even one whose Start brought no reply.
    if (!started_.empty()) {
        GVariantBuilder groups;
        g_variant_builder_init(&groups, G_VARIANT_TYPE("au"));
        for (unsigned group : started_) g_variant_builder_add(&groups, "u", group);
        if (GVariant* reply = Call(connection_, name_, path_ + "/menus/menubar", "org.gtk.Menus", "End",
                                   g_variant_new("(au)", &groups), "()")) {
            g_variant_unref(reply);
        }
        started_.clear();
    }
}

// One Start brings all menus of a group, so its other menus are then found in the cache. The
// pointer stays good while find recurses and more groups are added, because a std::map does not
// move its elements on insertion; only forget ends it.
const std::vector<GVariant*>* ProgramMenubar::items(MenuId menu) {
    if (const auto found = menus_.find(menu); found != menus_.end()) return &found->second;
    // The group was already asked for and did not bring this menu, so asking again before the next
    // forget is pointless.
    if (std::find(started_.begin(), started_.end(), menu.first) != started_.end()) return nullptr;
    started_.push_back(menu.first);
    GVariant* reply = Call(connection_, name_, path_ + "/menus/menubar", "org.gtk.Menus", "Start",
                           g_variant_new_parsed("([%u],)", menu.first), "(a(uuaa{sv}))");
    if (reply == nullptr) return nullptr;
    GVariantIter* groups = nullptr;
    g_variant_get(reply, "(a(uuaa{sv}))", &groups);
    guint32 group = 0;
    guint32 id = 0;
    GVariantIter* list = nullptr;
    while (g_variant_iter_next(groups, "(uuaa{sv})", &group, &id, &list)) {
        // Each item taken from the iterator is a reference of our own, handed to menus_ here and
        // released in forget.
        std::vector<GVariant*>& entries = menus_[{group, id}];
        while (GVariant* item = g_variant_iter_next_value(list)) entries.push_back(item);
        g_variant_iter_free(list);
    }
    g_variant_iter_free(groups);
    g_variant_unref(reply);
    const auto found = menus_.find(menu);
    return found != menus_.end() ? &found->second : nullptr;
}

std::optional<std::string> ProgramMenubar::find(MenuId menu, const std::vector<std::string>& titles,
                                                std::size_t depth) {
    const std::vector<GVariant*>* list = items(menu);
    if (list == nullptr) return std::nullopt;
    for (GVariant* item : *list) {
        guint32 group = 0;
        guint32 id = 0;
        // A section is only a grouping inside the same menu, so the search goes into it at the
        // same depth. When it holds no match, the items after it are still tried.
        if (g_variant_lookup(item, ":section", "(uu)", &group, &id)) {
            if (auto found = find({group, id}, titles, depth)) return found;
            continue;
        }
        const char* label = nullptr;
        // The label is borrowed from the item and must equal the title exactly; a mnemonic
        // underscore in it has to be in the title too.
        if (!g_variant_lookup(item, "label", "&s", &label) || label == nullptr || titles[depth] != label) continue;
        if (depth + 1 < titles.size()) {
            // For "Sync", "Sync Now" the label "Sync" matches at depth 0, and its submenu is
            // searched at depth 1, where the last title must name an item with an action.
            if (g_variant_lookup(item, ":submenu", "(uu)", &group, &id)) return find({group, id}, titles, depth + 1);
            return std::nullopt;
        }
        const char* action = nullptr;
        if (!g_variant_lookup(item, "action", "&s", &action) || action == nullptr) return std::nullopt;
        const std::string detailed = action;
        // "app.sync" becomes "sync", the form that Describe and Activate expect; an action with
        // another prefix is returned whole.
        return detailed.rfind("app.", 0) == 0 ? detailed.substr(4) : detailed;
    }
    return std::nullopt;
}

std::optional<std::string> ProgramMenubar::actionOf(const std::vector<std::string>& titles) {
    // The menus are read afresh: the program rebuilds them as its windows change.
    forget();
    // The exported menubar starts at group 0, menu 0. Empty titles are turned away here because
    // find reads titles[depth] unchecked.
    return titles.empty() ? std::nullopt : find({0, 0}, titles, 0);
}

bool ProgramMenubar::isEnabled(const std::string& action) {
    GVariant* reply = Call(connection_, name_, path_, "org.gtk.Actions", "Describe",
                           g_variant_new("(s)", action.c_str()), "((bgav))");
    if (reply == nullptr) return false;
    gboolean enabled = FALSE;
    // Only the enabled flag is taken; the null pointers skip the parameter type and the state.
    g_variant_get(reply, "((bg@av))", &enabled, nullptr, nullptr);
    g_variant_unref(reply);
    return enabled != FALSE;
}

bool ProgramMenubar::choose(const std::vector<std::string>& titles, std::chrono::milliseconds timeout) {
    // The program's state is outside this process: looked at again shortly.
    std::optional<std::string> action;
    // Each try assigns action anew, so after success it holds the very name that was just found
    // enabled.
    if (!PollUntil([&] { return (action = actionOf(titles)) && isEnabled(*action); }, timeout)) return false;
    // The action gets no parameter and no platform data. A true answer means that the program
    // replied to the call, not that the work it set off is done.
    GVariant* reply = Call(connection_, name_, path_, "org.gtk.Actions", "Activate",
                           g_variant_new_parsed("(%s, @av [], @a{sv} {})", action->c_str()), "()");
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace e2e
