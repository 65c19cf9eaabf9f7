/*
 * Fills the kit's service slots with their GTK implementations in one pass. Most services get one
 * shared object here, while web views and windows get a factory that makes a new object at each
 * call. Code that uses a service has to run after this.
 */
#include "kit/gtk/Backends.h"

#include <memory>

#include "kit/Application.h"
#include "kit/CredentialStore.h"
#include "kit/DistributedNotificationCenter.h"
#include "kit/FileWatcher.h"
#include "kit/InProcessDistributedNotificationCenter.h"
#include "kit/MainQueue.h"
#include "kit/Printer.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "kit/gtk/ApplicationBackend.h"
#include "kit/gtk/GDBusDistributedNotificationCenter.h"
#include "kit/gtk/GioFileWatcher.h"
#include "kit/gtk/GtkServices.h"
#include "kit/gtk/MainQueueBackend.h"
#include "kit/gtk/SecretCredentialStore.h"
#include "kit/gtk/WebViewBackend.h"
#include "kit/gtk/WindowBackend.h"

namespace kit::gtk {

void InstallBackends(const std::string& applicationId) {
    MainQueue::install(std::make_shared<MainQueueBackend>());
    WebView::installFactory([] { return WebViewBackend::create(); });
    Window::installFactory([] { return std::make_shared<WindowBackend>(); });
    Application::install(std::make_shared<ApplicationBackend>(applicationId));
    Workspace::install(std::make_shared<WorkspaceBackend>());
    // The list entry carries GLib's program name, or a fixed name while GLib has none. In the
    // command, %f stands for the path of one file, as in desktop entries.
    RecentDocuments::install(std::make_shared<RecentDocumentsBackend>(g_get_prgname() ? g_get_prgname() : "ostrel-sendral",
                                                                      "ostrel-sendral %f"));
    Dialogs::install(std::make_shared<DialogsBackend>());
    Pasteboard::install(std::make_shared<PasteboardBackend>());
    Printer::install(std::make_shared<PrinterBackend>());
    FileWatcher::install(std::make_shared<GioFileWatcher>());
    CredentialStore::install(std::make_shared<SecretCredentialStore>());
    // Without a session bus the process is the whole session.
    std::shared_ptr<DistributedNotificationCenter> center = GDBusDistributedNotificationCenter::connectToSessionBus();
    // A failed connection comes back as null, so a center is installed either way.
    if (!center) center = std::make_shared<InProcessDistributedNotificationCenter>();
    DistributedNotificationCenter::install(std::move(center));
}

}  // namespace kit::gtk
