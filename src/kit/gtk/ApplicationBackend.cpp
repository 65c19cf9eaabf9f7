/*
 * Runs a GtkApplication and turns its signals into the did... calls of the base class. run()
 * creates the application, connects the handlers and blocks until the main loop ends. app_ is set
 * only inside run(), so terminate(), hold(), release() and mainMenuChanged() do nothing outside
 * it.
 */
#include "kit/gtk/ApplicationBackend.h"

#include <glib-unix.h>

#include <vector>

#include "kit/gtk/MenuBackend.h"

namespace kit::gtk {

namespace {

GtkApplication* gRunning = nullptr;

gboolean OnQuitSignal(gpointer data) {
    static_cast<ApplicationBackend*>(data)->terminate();
    // Keeps the source installed, so that a repeated signal is handled too and the ids run()
    // removes afterwards are still valid.
    return G_SOURCE_CONTINUE;
}

}  // namespace

GtkApplication* RunningGtkApplication() { return gRunning; }

ApplicationBackend::ApplicationBackend(std::string applicationId) : applicationId_(std::move(applicationId)) {}

ApplicationBackend::~ApplicationBackend() = default;

int ApplicationBackend::run(int argc, char** argv) {
    // With this flag, file and address arguments arrive through "open"; a start without arguments
    // arrives through "activate".
    app_ = gtk_application_new(applicationId_.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app_, "startup", G_CALLBACK(OnStartup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(OnActivate), this);
    g_signal_connect(app_, "open", G_CALLBACK(OnOpen), this);
    g_signal_connect(app_, "shutdown", G_CALLBACK(OnShutdown), this);
    const guint interrupt = g_unix_signal_add(SIGINT, OnQuitSignal, this);
    const guint stop = g_unix_signal_add(SIGTERM, OnQuitSignal, this);
    gRunning = app_;
    const int status = g_application_run(G_APPLICATION(app_), argc, argv);
    gRunning = nullptr;
    g_source_remove(interrupt);
    g_source_remove(stop);
    // The menu backend was built on app_, so it goes before the reference to the application is
    // dropped.
    menus_.reset();
    g_object_unref(app_);
    app_ = nullptr;
    return status;
}

void ApplicationBackend::terminate() {
    if (app_ != nullptr) g_application_quit(G_APPLICATION(app_));
}

void ApplicationBackend::hold() {
    if (app_ != nullptr) g_application_hold(G_APPLICATION(app_));
}

void ApplicationBackend::release() {
    if (app_ != nullptr) g_application_release(G_APPLICATION(app_));
}

void ApplicationBackend::mainMenuChanged() {
    if (app_ == nullptr) return;
    // Made on first use, because it needs the application. A menu set before run() returns early
    // above and is shown by OnStartup instead.
    if (!menus_) menus_ = std::make_unique<MenuBackend>(app_);
    menus_->show(mainMenu());
}

void ApplicationBackend::OnStartup(GApplication*, gpointer data) {
    auto* self = static_cast<ApplicationBackend*>(data);
    if (self->mainMenu()) self->mainMenuChanged();
    self->didStartUp();
}

void ApplicationBackend::OnActivate(GApplication*, gpointer data) { static_cast<ApplicationBackend*>(data)->didActivate(); }

void ApplicationBackend::OnOpen(GApplication*, GFile** files, int count, const char*, gpointer data) {
    std::vector<std::string> paths;
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i) {
        if (g_file_has_uri_scheme(files[i], "file")) {
            char* path = g_file_get_path(files[i]);
            if (path != nullptr) paths.emplace_back(path);
            g_free(path);
        } else {
            char* uri = g_file_get_uri(files[i]);
            if (uri != nullptr) urls.emplace_back(uri);
            g_free(uri);
        }
    }
    static_cast<ApplicationBackend*>(data)->didOpen(paths, urls);
}

void ApplicationBackend::OnShutdown(GApplication*, gpointer data) { static_cast<ApplicationBackend*>(data)->didShutDown(); }

}  // namespace kit::gtk
