// The workspace on GIO: the desktop's default handler for an address or a
// file, started with g_app_info_launch_default_for_uri_async (no shell, no
// thread of ours); its outcome comes back on the main loop.
#include <gio/gio.h>

#include "kit/gtk/Backends.h"
#include "kit/gtk/GtkServices.h"
#include "kit/MainQueue.h"

namespace kit::gtk {

namespace {

void OnLaunched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Workspace::Completion> completion(static_cast<Workspace::Completion*>(data));
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
    const std::string text = error ? error->message : "";
    if (error) g_error_free(error);
    if (*completion) (*completion)(launched, text);
}

void Launch(const std::string& uri, Workspace::Completion completion) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, OnLaunched,
                                            new Workspace::Completion(std::move(completion)));
}

}  // namespace

void WorkspaceBackend::openUri(const std::string& uri, Completion completion) { Launch(uri, std::move(completion)); }

void WorkspaceBackend::openFile(const std::string& path, Completion completion) {
    GError* error = nullptr;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        const std::string text = error ? error->message : "not an absolute path";
        if (error) g_error_free(error);
        if (completion) {
            // Still after the call has returned, as for a launch.
            MainQueue::shared()->post([completion = std::move(completion), text] { completion(false, text); });
        }
        return;
    }
    Launch(uri, std::move(completion));
    g_free(uri);
}

bool WorkspaceBackend::hasHandlerForScheme(const std::string& scheme) const {
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (info == nullptr) return false;
    g_object_unref(info);
    return true;
}

bool WorkspaceBackend::fileIsOfContentType(const std::string& path, const std::vector<std::string>& types) const {
    GFile* file = g_file_new_for_path(path.c_str());
    // For a local file GIO reads the first bytes where the name alone does not tell.
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (info == nullptr) return false;
    bool found = false;
    if (const char* type = g_file_info_get_content_type(info)) {
        for (const std::string& wanted : types) {
            if (g_content_type_is_a(type, wanted.c_str())) {
                found = true;
                break;
            }
        }
    }
    g_object_unref(info);
    return found;
}

}  // namespace kit::gtk
