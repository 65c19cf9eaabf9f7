#include "kit/Application.h"

#include <algorithm>

#include "kit/DocumentController.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/SharedService.h"
#include "kit/Window.h"

namespace kit {

using SharedApplication = SharedService<Application>;

std::shared_ptr<Application> Application::shared() { return SharedApplication::get(); }

std::shared_ptr<Application> Application::install(std::shared_ptr<Application> application) {
    return SharedApplication::install(std::move(application));
}

namespace {

template <class T>
void Prune(std::vector<std::weak_ptr<T>>& list) {
    // remove_if keeps the order of the live entries, which windows() needs to list the oldest
    // first.
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::weak_ptr<T>& w) { return w.expired(); }),
               list.end());
}

}  // namespace

void Application::setMainMenu(std::shared_ptr<Menu> menu) {
    mainMenu_ = std::move(menu);
    validateMenus();
    mainMenuChanged();
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> live;
    for (const auto& weak : windows_) {
        if (auto window = weak.lock()) live.push_back(std::move(window));
    }
    return live;
}

std::shared_ptr<Window> Application::mainWindow() const { return mainWindow_.lock(); }

bool Application::hasVisibleWindows() const {
    for (const auto& window : windows()) {
        if (window->isVisible()) return true;
    }
    return false;
}

bool Application::isActive() const {
    for (const auto& weak : activeWindows_) {
        // Being in the list is not enough: the window must also still report itself active.
        if (auto window = weak.lock(); window && window->isActive()) return true;
    }
    return false;
}

bool Application::sendAction(const std::string& action, const ActionSender& sender) {
    if (auto window = mainWindow(); window && window->performAction(action, sender)) return true;
    if (delegate_ && delegate_->performAction(action, sender.tag)) return true;
    DocumentController* controller = DocumentController::sharedDocumentController();
    if (action == "terminate:") {
        requestTermination();
    } else if (action == "newDocument:" && controller != nullptr) {
        controller->newDocument();
    } else if (action == "openDocument:" && controller != nullptr) {
        controller->openDocument();
    } else if (action == "openRecentDocument:" && controller != nullptr) {
        controller->openRecentDocument(sender.tag);
    } else if (action == "clearRecentDocuments:" && controller != nullptr) {
        controller->clearRecentDocuments();
    } else if (action == "performClose:" && mainWindow()) {
        mainWindow()->performClose();
    } else {
        return false;
    }
    return true;
}

bool Application::validateMenuItem(MenuItem& item) {
    const std::string& action = item.action();
    if (const std::shared_ptr<Window> window = mainWindow()) {
        if (const std::optional<bool> answer = window->validateMenuItem(item)) return *answer;
    }
    if (delegate_) {
        if (const std::optional<bool> answer = delegate_->validateMenuItem(item)) return *answer;
    }
    if (action == "terminate:") return true;
    const DocumentController* controller = DocumentController::sharedDocumentController();
    if (action == "newDocument:" || action == "openDocument:" || action == "openRecentDocument:") return controller != nullptr;
    if (action == "clearRecentDocuments:") return controller != nullptr && controller->hasRecentDocumentsInMenu();
    if (action == "performClose:") return mainWindow() != nullptr;
    return false;
}

void Application::validateMenus() {
    if (!mainMenu_) return;
    // Held: an answer may rebuild part of the menu it is asked about.
    const std::shared_ptr<Menu> menu = mainMenu_;
    menu->forEachItem([this](const std::shared_ptr<MenuItem>& item) {
        if (!item->isSeparator() && !item->action().empty()) item->setEnabled(validateMenuItem(*item));
    });
}

void Application::requestTermination() {
    DocumentController* controller = DocumentController::sharedDocumentController();
    if (!controller) return terminate();
    controller->reviewUnsavedDocuments([](bool mayEnd) {
        // Asks for shared() again instead of capturing this, so the callback does not depend on
        // this object's lifetime.
        if (mayEnd) Application::shared()->terminate();
    });
}

void Application::windowMade(const std::shared_ptr<Window>& window) {
    Prune(windows_);
    windows_.push_back(window);
}

void Application::windowActivityChanged(const std::shared_ptr<Window>& window, bool active) {
    Prune(activeWindows_);
    auto same = [&](const std::weak_ptr<Window>& w) { return w.lock() == window; };
    activeWindows_.erase(std::remove_if(activeWindows_.begin(), activeWindows_.end(), same), activeWindows_.end());
    if (!active) {
        validateMenus();
        return;
    }
    const bool wasActive = isActive();
    activeWindows_.push_back(window);
    mainWindow_ = window;
    if (!wasActive && delegate_) delegate_->applicationWillBecomeActive();
    window->windowDidBecomeMain();
    validateMenus();
}

void Application::didStartUp() {
    if (DocumentController* controller = DocumentController::sharedDocumentController()) {
        controller->updateRecentDocumentsMenu();
    }
    if (delegate_) delegate_->applicationWillFinishLaunching();
}

void Application::didActivate() {
    // didOpen also sets launched_ through finishLaunching, so an activation after it counts as a
    // reopen.
    if (!launched_) {
        if (delegate_ && delegate_->applicationShouldOpenUntitledFile()) openUntitled();
        finishLaunching();
        return;
    }
    const bool visible = hasVisibleWindows();
    if (delegate_ && !delegate_->applicationShouldHandleReopen(visible)) return;
    if (!visible) {
        openUntitled();
    } else if (auto window = mainWindow()) {
        window->present();
    }
}

void Application::didOpen(const std::vector<std::string>& files, const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        if (openUrlHandler_) {
            openUrlHandler_(url);
        } else {
            Log("Application: no handler for a URL handed to the program; dropped");
        }
    }
    if (!files.empty()) {
        if (DocumentController* controller = DocumentController::sharedDocumentController()) {
            for (const std::string& file : files) controller->openDocumentWithContentsOfURL(file, true, nullptr);
        } else {
            Log("Application: no document controller to open files with");
        }
    }
    if (!launched_) finishLaunching();
}

void Application::didShutDown() {
    if (terminated_) return;
    // Set before the steps below, so a call made from within them returns at once.
    terminated_ = true;
    // Documents finish their writes before anything of the end runs: the
    // windows' tear-down removes the working files the writes copy.
    if (DocumentController* controller = DocumentController::sharedDocumentController()) {
        controller->flushForTermination();
    }
    if (delegate_) delegate_->applicationWillTerminate();
    NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
}

void Application::finishLaunching() {
    // Set before the delegate is called, so didFinishLaunching() already answers true inside its
    // callback.
    launched_ = true;
    if (delegate_) delegate_->applicationDidFinishLaunching();
}

void Application::openUntitled() {
    if (DocumentController* controller = DocumentController::sharedDocumentController()) {
        controller->openUntitledDocumentAndDisplay(true, nullptr);
    }
}

}  // namespace kit
