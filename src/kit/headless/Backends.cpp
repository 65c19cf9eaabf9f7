/*
 * Fills each kit service with an in-process implementation that needs no desktop. Services are
 * installed as one shared object each, windows and web views as factories. Code that holds a
 * shared_ptr to a service from an earlier install keeps that old object, so tests should fetch
 * services after this call.
 */
#include "kit/headless/Backends.h"

#include <memory>

#include "kit/InMemoryCredentialStore.h"
#include "kit/InProcessDistributedNotificationCenter.h"
#include "kit/headless/HeadlessApplication.h"
#include "kit/headless/HeadlessDialogs.h"
#include "kit/headless/HeadlessFileWatcher.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/headless/HeadlessPasteboard.h"
#include "kit/headless/HeadlessPrinter.h"
#include "kit/headless/HeadlessRecentDocuments.h"
#include "kit/headless/HeadlessShellUpdater.h"
#include "kit/headless/HeadlessWebView.h"
#include "kit/headless/HeadlessWindow.h"
#include "kit/headless/HeadlessWorkspace.h"

namespace kit::headless {

void InstallBackends() {
    MainQueue::install(std::make_shared<HeadlessMainQueue>());
    // The factory captures nothing and builds a new object per call, so two web views share no
    // state through it; the window factory works alike.
    WebView::installFactory([] { return std::make_shared<HeadlessWebView>(); });
    Window::installFactory([] { return std::make_shared<HeadlessWindow>(); });
    Application::install(std::make_shared<HeadlessApplication>());
    Workspace::install(std::make_shared<HeadlessWorkspace>());
    RecentDocuments::install(std::make_shared<HeadlessRecentDocuments>());
    Dialogs::install(std::make_shared<HeadlessDialogs>());
    Pasteboard::install(std::make_shared<HeadlessPasteboard>());
    Printer::install(std::make_shared<HeadlessPrinter>());
    FileWatcher::install(std::make_shared<HeadlessFileWatcher>());
    CredentialStore::install(std::make_shared<InMemoryCredentialStore>());
    DistributedNotificationCenter::install(std::make_shared<InProcessDistributedNotificationCenter>());
    ShellUpdater::install(std::make_shared<HeadlessShellUpdater>());
}

}  // namespace kit::headless
