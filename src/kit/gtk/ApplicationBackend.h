#pragma once
// The kit's application on GtkApplication: one instance per application id
// over D-Bus (a second start hands its files and addresses to the first and
// ends), "startup", "activate", "open" and "shutdown" turned into the kit's
// launch order, and SIGINT/SIGTERM ending the application cleanly.
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "kit/Application.h"

namespace kit::gtk {

class MenuBackend;

class ApplicationBackend : public Application {
public:
    explicit ApplicationBackend(std::string applicationId);
    ~ApplicationBackend() override;

    int run(int argc, char** argv) override;
    void terminate() override;
    void hold() override;
    void release() override;

protected:
    void mainMenuChanged() override;

private:
    static void OnStartup(GApplication*, gpointer self);
    static void OnActivate(GApplication*, gpointer self);
    static void OnOpen(GApplication*, GFile** files, int count, const char*, gpointer self);
    static void OnShutdown(GApplication*, gpointer self);

    std::string applicationId_;
    GtkApplication* app_ = nullptr;
    std::unique_ptr<MenuBackend> menus_;
};

// The GtkApplication that is running, none before run() and after it.
GtkApplication* RunningGtkApplication();

}  // namespace kit::gtk
