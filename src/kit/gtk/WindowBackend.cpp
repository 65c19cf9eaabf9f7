/*
 * Drives one GTK window from construction to closing. Closing has two ways in: close() ends the
 * window at once, while performClose() and the user's close button pass through OnCloseRequest,
 * which may refuse. Both meet in finishClosing(), which sets closedForGood_, and the calls that
 * show, close or query the GTK window check that flag first. Title text and edited mark are kept
 * here and written to GTK together by showTitle().
 */
#include "kit/gtk/WindowBackend.h"

#include "kit/Application.h"
#include "kit/gtk/ApplicationBackend.h"
#include "kit/gtk/WebViewBackend.h"

namespace kit::gtk {

WindowBackend::WindowBackend() {
    GtkApplication* app = RunningGtkApplication();
    window_ = GTK_WINDOW(app ? gtk_application_window_new(app) : gtk_window_new());
    // GTK drops its own reference when a toplevel is destroyed; this one keeps window_ a valid
    // pointer until the destructor releases it.
    g_object_ref(window_);
    if (app) gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
    gtk_window_set_default_size(window_, 1280, 820);

    GtkWidget* header = gtk_header_bar_new();
    GtkWidget* titleBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    documentIcon_ = gtk_image_new_from_icon_name("text-x-generic-symbolic");
    titleLabel_ = gtk_label_new("");
    gtk_widget_add_css_class(titleLabel_, "title");
    gtk_box_append(GTK_BOX(titleBox), documentIcon_);
    gtk_box_append(GTK_BOX(titleBox), titleLabel_);
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), titleBox);
    gtk_window_set_titlebar(window_, header);

    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(window_, box_);

    css_ = gtk_css_provider_new();
    gtk_widget_add_css_class(GTK_WIDGET(window_), "ostrel-document");
    // The provider hangs on this window's own style context, so windows sharing the CSS class can
    // still differ in background. That per-widget call is deprecated in GTK 4, hence the guards.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    G_GNUC_END_IGNORE_DEPRECATIONS

    signals_.push_back(g_signal_connect(window_, "close-request", G_CALLBACK(OnCloseRequest), this));
    signals_.push_back(g_signal_connect(window_, "notify::is-active", G_CALLBACK(OnActiveChanged), this));
}

WindowBackend::~WindowBackend() {
    for (gulong id : signals_) g_signal_handler_disconnect(window_, id);
    // After finishClosing() the destroying belongs to close() or to GTK's close handling, so it is
    // done here only for a window that was never closed.
    if (!closedForGood_) gtk_window_destroy(window_);
    g_object_unref(css_);
    g_object_unref(window_);
}

void WindowBackend::setTitle(const std::string& title) {
    title_ = title;
    showTitle();
}

void WindowBackend::setDocumentEdited(bool edited) {
    edited_ = edited;
    showTitle();
}

// Unsaved changes show as a bullet before the title, as GNOME programs mark them.
void WindowBackend::showTitle() {
    // With title_ "a.txt" and edited_ set, GTK gets the bullet, a space and "a.txt"; title_ stays
    // unmarked, so title() never returns the bullet.
    const std::string shown = edited_ ? "\u2022 " + title_ : title_;
    gtk_window_set_title(window_, shown.c_str());
    gtk_label_set_text(GTK_LABEL(titleLabel_), shown.c_str());
}

void WindowBackend::setTitleControlsVisible(bool visible) {
    titleControlsVisible_ = visible;
    gtk_widget_set_visible(documentIcon_, visible);
}

void WindowBackend::setAppearance(Rgb background, bool dark) {
    const std::string css = "window.ostrel-document { background-color: rgb(" + std::to_string(background.red) + "," +
                            std::to_string(background.green) + "," + std::to_string(background.blue) + "); }";
    // Loading replaces the provider's earlier rules, so repeated calls do not pile up.
    gtk_css_provider_load_from_data(css_, css.c_str(), static_cast<gssize>(css.size()));
    // GTK 4 without libadwaita has one dark switch for the whole program;
    // every window follows the same skin setting anyway.
    // Set only when it changes: every change restyles every window.
    GtkSettings* settings = gtk_settings_get_default();
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (current != (dark ? TRUE : FALSE)) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    }
}

void WindowBackend::setContent(const std::shared_ptr<WebView>& view) {
    if (auto old = std::dynamic_pointer_cast<WebViewBackend>(content_)) {
        // gtk_box_remove accepts only a child of that box, and the view's widget may have been
        // moved elsewhere since.
        if (gtk_widget_get_parent(old->widget()) == box_) gtk_box_remove(GTK_BOX(box_), old->widget());
    }
    // A null view just leaves the box empty; finishClosing() relies on this to take the web view
    // out before the window is destroyed.
    content_ = view;
    if (auto backend = std::dynamic_pointer_cast<WebViewBackend>(view)) {
        gtk_box_append(GTK_BOX(box_), backend->widget());
    }
}

void WindowBackend::present() {
    if (!closedForGood_) gtk_window_present(window_);
}

// Does not consult closeRequest_, so it cannot be refused.
void WindowBackend::close() {
    if (closedForGood_) return;
    finishClosing();
    gtk_window_destroy(window_);
}

void WindowBackend::performClose() {
    if (!closedForGood_) gtk_window_close(window_);
}

bool WindowBackend::isVisible() const { return !closedForGood_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool WindowBackend::isActive() const { return !closedForGood_ && gtk_window_is_active(window_); }

bool WindowBackend::performAction(const std::string& action, const ActionSender& sender) {
    // Called through a copy: an action may close this window, and finishClosing() clears
    // responder_ while the call is still running.
    const ActionResponder responder = responder_;
    return responder && responder(action, sender);
}

void WindowBackend::finishClosing() {
    // Set before anything else, so that a close() or present() made from the closed handler
    // returns without effect.
    closedForGood_ = true;
    setContent(nullptr);
    closeRequest_ = nullptr;
    responder_ = nullptr;
    forgetMenuHandlers();
    // Moved out first: the handler may drop the last reference to this window.
    ClosedHandler closed = std::move(closed_);
    if (closed) closed();
}

// TRUE stops the close and leaves the window as it was; FALSE lets GTK go on and destroy it.
// Without a request handler the close is allowed.
gboolean WindowBackend::OnCloseRequest(GtkWindow*, gpointer data) {
    auto* self = static_cast<WindowBackend*>(data);
    if (self->closedForGood_) return FALSE;
    const CloseRequestHandler ask = self->closeRequest_;
    if (ask && !ask()) return TRUE;
    // The reference taken here keeps this backend alive while GTK goes on to
    // destroy the window after the closed handler has run.
    std::shared_ptr<Window> keep = self->shared_from_this();
    self->finishClosing();
    return FALSE;
}

void WindowBackend::OnActiveChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WindowBackend*>(data);
    if (self->closedForGood_) return;
    Application::shared()->windowActivityChanged(self->shared_from_this(), gtk_window_is_active(self->window_));
}

}  // namespace kit::gtk
