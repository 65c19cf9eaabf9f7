// Alerts on GtkMessageDialog and file panels on GtkFileChooserNative, the
// forms GTK 4.8 has. Each dialog is modal for its parent window and answers
// through its "response" signal; nothing runs a nested main loop.
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "kit/gtk/ApplicationBackend.h"
#include "kit/gtk/GtkServices.h"
#include "kit/gtk/WindowBackend.h"

namespace kit::gtk {

namespace {

// The cast gives null both for no window and for a window of another backend; the dialog then
// opens without a parent.
GtkWindow* ParentOf(const std::shared_ptr<Window>& parent) {
    auto backend = std::dynamic_pointer_cast<WindowBackend>(parent);
    return backend ? backend->gtkWindow() : nullptr;
}

GtkMessageType MessageTypeOf(AlertRequest::Style style) {
    switch (style) {
        case AlertRequest::Style::Informational:
            return GTK_MESSAGE_INFO;
        case AlertRequest::Style::Critical:
            return GTK_MESSAGE_ERROR;
        // Any style not named above is shown as a warning.
        default:
            return GTK_MESSAGE_WARNING;
    }
}

void AddFilter(GtkFileChooser* chooser, const std::vector<std::string>& extensions) {
    // An empty list adds no filter, so the panel does not restrict the files by type.
    if (extensions.empty()) return;
    GtkFileFilter* filter = gtk_file_filter_new();
    // A filter is handed to the desktop's file chooser with its name: one
    // without a name cannot be handed over.
    std::string name;
    for (const std::string& extension : extensions) {
        gtk_file_filter_add_suffix(filter, extension.c_str());
        // The extensions png and jpg give the name "*.png, *.jpg".
        name += (name.empty() ? "*." : ", *.") + extension;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    // The chooser keeps its own reference, so the one from creation is dropped here.
    g_object_unref(filter);
}

// A chooser's file as a local path; nothing for a file that has none.
std::optional<std::string> LocalPath(GFile* file) {
    // GIO returns null for a location without a local path, such as some remote ones; otherwise
    // the string is ours to free once copied.
    char* path = g_file_get_path(file);
    if (path == nullptr) return std::nullopt;
    std::string local(path);
    g_free(path);
    return local;
}

// What a file panel needs until the user answers. It is made when the panel is shown and deleted
// by the response handler. GTK does not own a native dialog, so the reference kept in native is
// what holds the chooser alive while it is open.
template <class Request, class Completion>
struct Panel {
    GtkFileChooserNative* native;
    Completion completion;
    Request request;
};

}  // namespace

void DialogsBackend::runAlert(const std::shared_ptr<Window>& parent, const AlertRequest& request,
                              AlertCompletion completion) {
    // The text goes through "%s" so that a percent sign in a message is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(ParentOf(parent), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               MessageTypeOf(request.style), GTK_BUTTONS_NONE, "%s",
                                               request.messageText.c_str());
    if (!request.informativeText.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.informativeText.c_str());
    }
    // GTK_BUTTONS_NONE adds no button of its own, so a request without any gets a single OK.
    const std::vector<std::string> buttons = request.buttons.empty() ? std::vector<std::string>{"OK"} : request.buttons;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Responses count up from kFirstButton in the order of the request: the third button
        // answers kFirstButton + 2.
        gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), Dialogs::kFirstButton + static_cast<int>(i));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), Dialogs::kFirstButton);
    // An alert keeps the application running while it shows, even when no
    // other window is open.
    if (GtkApplication* app = RunningGtkApplication()) gtk_window_set_application(GTK_WINDOW(dialog), app);
    // The plus turns the lambda, which captures nothing, into the plain function pointer a C
    // signal needs; its state travels in data.
    auto respond = +[](GtkDialog* dialog, int response, gpointer data) {
        std::unique_ptr<AlertCompletion> completion(static_cast<AlertCompletion*>(data));
        // Disconnected before the dialog goes, so that no further response can reach the handler
        // with data that is freed on return.
        g_signal_handlers_disconnect_by_data(dialog, data);
        // The alert is gone before the completion runs, which may therefore open another dialog.
        gtk_window_destroy(GTK_WINDOW(dialog));
        // Closing the alert without a button gives one of GTK's negative responses, such as
        // GTK_RESPONSE_DELETE_EVENT; whatever lies below kFirstButton is reported as
        // kAlertDismissed.
        if (*completion) (*completion)(response >= Dialogs::kFirstButton ? response : Dialogs::kAlertDismissed);
    };
    g_signal_connect(dialog, "response", G_CALLBACK(respond), new AlertCompletion(std::move(completion)));
    gtk_window_present(GTK_WINDOW(dialog));
}

void DialogsBackend::runOpenPanel(const std::shared_ptr<Window>& parent, const OpenPanelRequest& request,
                                  OpenCompletion completion) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(request.title.c_str(), ParentOf(parent),
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), request.allowsMultipleSelection);
    AddFilter(GTK_FILE_CHOOSER(native), request.allowedExtensions);
    auto respond = +[](GtkNativeDialog* dialog, int response, gpointer data) {
        std::unique_ptr<Panel<OpenPanelRequest, OpenCompletion>> panel(
            static_cast<Panel<OpenPanelRequest, OpenCompletion>*>(data));
        std::vector<std::string> paths;
        // Any other response, such as Cancel, leaves the list empty, and the completion still
        // runs.
        if (response == GTK_RESPONSE_ACCEPT) {
            GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
            for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
                // The list model hands out a new reference for each item, released at the end of
                // the round.
                GFile* file = G_FILE(g_list_model_get_item(files, i));
                // Files without a local path are left out: three chosen files, one of them remote
                // with no path, give two paths.
                if (std::optional<std::string> path = LocalPath(file)) paths.push_back(std::move(*path));
                g_object_unref(file);
            }
            g_object_unref(files);
        }
        g_signal_handlers_disconnect_by_data(dialog, data);
        // Gives up the reference held since creation. This may destroy the dialog, so it comes
        // after the last use of it.
        g_object_unref(panel->native);
        if (panel->completion) panel->completion(panel->request.answeredPaths(paths));
    };
    // The request is copied because the caller's may be gone by the time the user answers.
    auto* panel = new Panel<OpenPanelRequest, OpenCompletion>{native, std::move(completion), request};
    g_signal_connect(native, "response", G_CALLBACK(respond), panel);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void DialogsBackend::showSavePanel(const std::shared_ptr<Window>& parent, const SavePanelRequest& request,
                                   SaveCompletion completion) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(request.title.c_str(), ParentOf(parent),
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // Extensions always show and new folders may always be made in GTK's panel.
    AddFilter(GTK_FILE_CHOOSER(native), request.allowedExtensions);
    if (!request.suggestedName.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(native), request.suggestedName.c_str());
    if (request.folder) {
        GFile* folder = g_file_new_for_path(request.folder->c_str());
        // No error is asked for, so the panel still opens when the folder cannot be set.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(native), folder, nullptr);
        g_object_unref(folder);
    }
    auto respond = +[](GtkNativeDialog* dialog, int response, gpointer data) {
        std::unique_ptr<Panel<SavePanelRequest, SaveCompletion>> panel(
            static_cast<Panel<SavePanelRequest, SaveCompletion>*>(data));
        // Stays empty when the user cancels and also when the chosen file has no local path; the
        // completion cannot tell the two apart.
        std::optional<std::string> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
                chosen = LocalPath(file);
                g_object_unref(file);
            }
        }
        g_signal_handlers_disconnect_by_data(dialog, data);
        g_object_unref(panel->native);
        if (panel->completion) panel->completion(chosen);
    };
    auto* panel = new Panel<SavePanelRequest, SaveCompletion>{native, std::move(completion), request};
    g_signal_connect(native, "response", G_CALLBACK(respond), panel);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace kit::gtk
