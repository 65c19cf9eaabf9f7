// Recent documents on GtkRecentManager: the user's recently-used list
// (recently-used.xbel under the XDG data folder), which other programs share;
// items are written with this program's name and read back by it.
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "kit/gtk/GtkServices.h"

namespace kit::gtk {

void RecentDocumentsBackend::add(const std::string& path, const std::string& mimeType) {
    // Null for a path that cannot become a URI, such as a relative one; nothing is added then.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return;
    GtkRecentData data{};
    // GTK requires a MIME type, so a general one stands in when none is given. The casts are there
    // because the struct's fields are not const; the strings need to last only for the call.
    data.mime_type = const_cast<char*>(mimeType.empty() ? "application/octet-stream" : mimeType.c_str());
    data.app_name = const_cast<char*>(applicationName_.c_str());
    data.app_exec = const_cast<char*>(applicationExec_.c_str());
    gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data);
    g_free(uri);
}

// Gives the local items that carry this program's name, newest first.
std::vector<std::string> RecentDocumentsBackend::paths() const {
    std::vector<std::pair<gint64, std::string>> found;
    GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
    for (GList* item = items; item != nullptr; item = item->next) {
        auto* info = static_cast<GtkRecentInfo*>(item->data);
        if (gtk_recent_info_is_local(info) && gtk_recent_info_has_application(info, applicationName_.c_str())) {
            char* path = g_filename_from_uri(gtk_recent_info_get_uri(info), nullptr, nullptr);
            if (path != nullptr) {
                GDateTime* modified = gtk_recent_info_get_modified(info);
                // An item without a modification time counts as 0 and so sorts behind the dated
                // ones; the stable sort keeps the list's order among equal times.
                found.emplace_back(modified ? g_date_time_to_unix(modified) : 0, path);
                g_free(path);
            }
        }
        // The caller owns a reference to each item; g_list_free below frees only the list's links.
        gtk_recent_info_unref(info);
    }
    g_list_free(items);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> paths;
    for (auto& entry : found) paths.push_back(std::move(entry.second));
    return paths;
}

// Removes the items that carry this program's name. Unlike paths it does not ask whether they are
// local, so remote ones go too. The list is our own copy with its own references, so removing
// while walking it does not disturb the loop.
void RecentDocumentsBackend::clear() {
    GtkRecentManager* manager = gtk_recent_manager_get_default();
    GList* items = gtk_recent_manager_get_items(manager);
    for (GList* item = items; item != nullptr; item = item->next) {
        auto* info = static_cast<GtkRecentInfo*>(item->data);
        if (gtk_recent_info_has_application(info, applicationName_.c_str())) {
            gtk_recent_manager_remove_item(manager, gtk_recent_info_get_uri(info), nullptr);
        }
        gtk_recent_info_unref(info);
    }
    g_list_free(items);
}

}  // namespace kit::gtk
