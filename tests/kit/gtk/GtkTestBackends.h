#pragma once
// The kit's GTK backends on a test desktop, for the tests of one process.
#include <gtk/gtk.h>

#include <string>

#include "e2e/support/TestDesktop.h"
#include "kit/gtk/Backends.h"

inline void InstallGtkTestBackends(const std::string& applicationId) {
    static e2e::TestDesktop desktop;
    desktop.apply();
    kit::gtk::PrepareLocale();
    gtk_init();
    kit::gtk::InstallBackends(applicationId);
}
