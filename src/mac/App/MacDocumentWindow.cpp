// The document window's set-up, its web view, the loading of its page, the
// navigations the page may make, its appearance and its tear-down.
#include "App/MacDocument.h"

#include <filesystem>

#include "App/ContextMenuWKWebView.h"
#include "App/DocumentSurroundings.h"
#include "App/LinkOpening.h"
#include "App/MacAppDelegate.h"
#include "App/MacAppServices.h"
#include "App/NotificationNames.h"
#include "App/WorkingFolderLock.h"
#include "Bridges/ScrivenerBridgeProtocol.h"
#include "Bridges/UlyssesBridgeProtocol.h"
#include "Bridges/UpdateNotificationObserver.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Foundation/FileManagerExtensions.h"
#include "Foundation/GuidMaker.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "WebBridge/PreferenceKeys.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "kit/Application.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"
#include "kit/UserDefaults.h"

namespace {

// Builds a document's window around a web view and takes both apart again. Construction makes the
// identifier, working folder, archiver and folder lock; makeWindowControllers then adds the
// window, its observers, the view and a queued first load. Loading passes through loadRequest, the
// navigation policy and didFinishNavigation, which reveals the view. The identifier links the
// page's address, the message listener and the cache folder, so it must stay the same for the
// document's life. Closing, termination and destruction all lead to cleanup, whose flag makes it
// run once.
constexpr char kPageFormatHead[] = "ostrelApp";
constexpr char kUserAgent[] = "OstrelSendral3:Mac";
// The pause between the end of a load and the moment the hidden view is shown.
constexpr std::chrono::milliseconds kShowDelay{150};
// Both replaceWebView and cleanup walk this list, so a scheme added here is installed and removed
// alike.
constexpr const char* kSchemes[] = {"ostrelApp", "ostrelEmbedded", "local", "relative"};

// The application's own pages, and the empty documents frames start with.
bool IsPageOfTheApplication(const std::string& uri) {
    return StartsWithIgnoreCase(uri, "ostrelapp://editor/") || StartsWithIgnoreCase(uri, "ostrelapp://reader/") ||
           EqualsIgnoreCase(uri, "about:blank") || EqualsIgnoreCase(uri, "about:srcdoc");
}

std::string Flag(bool value) { return value ? "1" : "0"; }

const char* TypeName(kit::NavigationAction::Type type) {
    switch (type) {
        case kit::NavigationAction::Type::LinkActivated: return "link";
        case kit::NavigationAction::Type::FormSubmitted: return "form";
        case kit::NavigationAction::Type::BackForward: return "back-forward";
        case kit::NavigationAction::Type::Reload: return "reload";
        case kit::NavigationAction::Type::FormResubmitted: return "form resubmission";
        default: return "other";
    }
}

}  // namespace

MacDocument::MacDocument(std::weak_ptr<DocumentSurroundings> surroundings) : surroundings_(std::move(surroundings)) {
    setup();
}

// Covers a document that is dropped without close(); after a close, cleanup returns at once.
MacDocument::~MacDocument() { cleanup(); }

// Empty while no shared_ptr owns the object, which includes the time its constructor and
// destructor run. Users of the result therefore lock it and test for null.
std::weak_ptr<MacDocument> MacDocument::weakSelf() {
    return std::static_pointer_cast<MacDocument>(weak_from_this().lock());
}

void MacDocument::setup() {
    isFileSelected_ = isFileLoaded_ = isFileVersionReadOnly_ = isFileReadOnly_ = false;
    reactIsInitialized_ = initialVeradureDataSent_ = false;
    loadingExample_ = didOpenExample_ = suppressTutorial_ = false;
    shouldAllowReload_ = isInVersionBrowser_ = cleanupComplete_ = false;
    lastSyncModifiedTs_ = 0;
    prepareForLoad();
    buildDisabledMenuItemLists();
    // The identifier must exist before temporaryCacheUrl is called, which gives an empty string
    // without one.
    documentIdentifier_ = ToStdString(GuidMaker::newGuidString());
    const std::string cache = temporaryCacheUrl();
    // The archiver takes the document's lock for every call: a save holds it
    // from the JSON update to the end of the copy.
    veradureArchiver_ = std::make_unique<VeradureArchiverBridge>(cache, documentLock());
    // With no cache folder there is nothing to lock. Otherwise the lock is held until cleanup has
    // removed the folder.
    if (!cache.empty()) workingFolderLock_ = WorkingFolderLock::acquire(cache);
}

// Resets what described the previous page, such as counts, selection and open panels, since a
// newly loaded page starts without them. Whether a file is selected or loaded is left alone,
// because a reload keeps the document.
void MacDocument::prepareForLoad() {
    reactIsInitialized_ = false;
    undoCount_ = redoCount_ = 0;
    focusedFieldIsEditable_ = isModalOpen_ = false;
    isInspectorOpen_ = isSyncOpen_ = isNarrativeDisabled_ = false;
    selectedItemsShareParent_ = selectedItemsShareNarrativeParent_ = false;
    selectedItemsAreUnlocked_ = selectedItemsCanRemoveFromView_ = activeViewIsPrintable_ = false;
    selectedItemCount_ = selectedMarkerCount_ = openViewCount_ = 0;
    activeViewType_.reset();
    updateIsReadOnly();
}

void MacDocument::updateIsReadOnly() {
    // The change is queued, so code that runs straight after this call still sees the old
    // isFileReadOnly_. The menus are validated in the same task, after the new value is in place.
    kit::MainQueue::shared()->post([weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        self->isFileReadOnly_ = self->isFileVersionReadOnly_;
        kit::Application::shared()->validateMenus();
    });
}

void MacDocument::makeWindowControllers() {
    // A second call keeps the existing window.
    if (mainWindow_) return;
    mainWindow_ = kit::Window::make();
    // The window may close if the document has gone or if both questions are answered with yes;
    // windowShouldCloseNow is not asked after a no from the first.
    mainWindow_->setCloseRequestHandler([weak = weakSelf()] {
        auto self = weak.lock();
        return !self || (self->windowShouldClose() && self->windowShouldCloseNow());
    });
    mainWindow_->setClosedHandler([weak = weakSelf()] {
        if (auto self = weak.lock()) self->close();
    });
    installMenuHandlers();
    // A window may still become main during its tear-down; the flag keeps that from starting a
    // refresh on released bridges.
    mainWindow_->setBecameMainHandler([weak = weakSelf()] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) self->windowDidBecomeMain();
    });
    windowControllerDidLoadNib();
}

// The order matters: replaceWebView creates the view that is then hidden, and hiding comes before
// the load so that a half-drawn page isn't seen. showWebView reveals it later.
void MacDocument::windowControllerDidLoadNib() {
    registerObservers();
    replaceWebView();
    updateWindowAppearance();
    webView_->setVisible(false);
    updateWindowTitleControls();
    loadRequest();
}

void MacDocument::showWindows() {
    if (mainWindow_) mainWindow_->present();
}

void MacDocument::registerObservers() {
    const std::weak_ptr<MacDocument> weak = weakSelf();
    // The termination notice comes on the main thread as the application
    // ends, when queued work would no longer run: it is handled at once.
    terminationObserver_ = kit::NotificationCenter::defaultCenter().addObserver(
        kit::kApplicationWillTerminateNotification, [weak](const kit::Notification&) {
            if (auto self = weak.lock()) self->appWillTerminate();
        });
    // Everything else may be posted from any thread and is handled on the main one.
    auto onMain = [&](std::string_view name, void (*handle)(MacDocument&)) {
        // A notice already queued when the document is torn down can still arrive, and the flag
        // drops it. The inner function copies the handle pointer, so it doesn't depend on onMain,
        // which ends with this method.
        observers_.observe(std::string(name), weak, [handle](MacDocument& self, const kit::Notification&) {
            if (!self.cleanupComplete_) handle(self);
        });
    };
    onMain(kPreferenceUpdateRequiredNotification, [](MacDocument& d) { d.preferenceUpdateRequired(); });
    onMain(kCompletedTutorialStepsChangedNotification, [](MacDocument& d) { d.completedTutorialStepsChanged(); });
    onMain(kSetTutorialSilencedNotification, [](MacDocument& d) { d.setTutorialSilenced(); });
    onMain(kShowSyncProjectChangedNotification, [](MacDocument& d) { d.showSyncProjectChanged(); });
    // The update services' notices, each handled on the main queue.
    auto live = [weak](void (*handle)(MacDocument&)) {
        // Gives a callback that may outlive the document: it runs the handler just while the
        // object exists and has not been cleaned up.
        return [weak, handle] {
            if (auto self = weak.lock(); self && !self->cleanupComplete_) handle(*self);
        };
    };
    auto liveText = [weak](void (*handle)(MacDocument&, const std::string&)) {
        return [weak, handle](const std::string& text) {
            if (auto self = weak.lock(); self && !self->cleanupComplete_) handle(*self, text);
        };
    };
    // The handlers are matched by position. The first three have one type and the last two
    // another, so swapping two alike would compile and mix up the notices.
    updateObserver_ = std::make_unique<UpdateNotificationObserver>(UpdateNotificationObserver::Handlers{
        live([](MacDocument& d) { d.showUpdateStatus(); }),
        live([](MacDocument& d) { d.showReleaseNotes(); }),
        live([](MacDocument& d) { d.javascriptUpdateInstalled(); }),
        liveText([](MacDocument& d, const std::string& response) { d.showWebsiteUpdatesResponse(response); }),
        liveText([](MacDocument& d, const std::string& message) { d.showUpdateMessage(message); }),
    });
}

void MacDocument::replaceWebView() {
    kit::Log("MacDocument: replaceWebView isFileLoaded = " + Flag(isFileLoaded_) + ", isFileSelected = " +
             Flag(isFileSelected_) + ", reactIsInitialized = " + Flag(reactIsInitialized_));
    // The old handler is shut down before its successor is made, so two don't serve the document
    // at once.
    if (messageHandler_) messageHandler_->cleanup();
    const std::weak_ptr<MacDocument> weak = weakSelf();
    std::shared_ptr<kit::WebView> view = ContextMenuWKWebView::make();
    for (const char* scheme : kSchemes) {
        view->setSchemeHandler(scheme, [weak](const kit::SchemeRequest& request) {
            auto self = weak.lock();
            // A request that comes in after the document has gone still gets an answer, a 404.
            return self ? self->startURLSchemeTask(request) : kit::SchemeResponse::failure(404);
        });
    }
    messageHandler_ = std::make_shared<ScriptMessageHandler>(view, std::weak_ptr<ScriptMessageHandlerDelegate>(weak.lock()));
    if (MacAppServices* services = appServices()) {
        // Registered under the document's identifier, the same key cleanup uses to take the
        // listener out again.
        services->registerListener(documentIdentifier_, messageHandler_, std::static_pointer_cast<MacDocument>(weak.lock()));
    }
    view->setCustomUserAgent(kUserAgent);
    view->setNavigationPolicy([weak](const kit::NavigationAction& action) {
        auto self = weak.lock();
        // Without a document the navigation is refused.
        return self && self->decidePolicyForNavigationAction(action);
    });
    view->setScriptDialogHandler([weak](const kit::ScriptDialog& dialog, kit::WebView::ScriptDialogReply reply) {
        auto self = weak.lock();
        // The page's script waits for the reply, so each path must give one: at once here, or from
        // the panel's completion for alerts and confirmations.
        if (!self) return reply(false, std::nullopt);
        switch (dialog.kind) {
            case kit::ScriptDialog::Kind::Alert:
                return self->runJavaScriptAlertPanelWithMessage(dialog.message, [reply] { reply(true, std::nullopt); });
            case kit::ScriptDialog::Kind::Confirm:
                return self->runJavaScriptConfirmPanelWithMessage(
                    dialog.message, [reply](bool confirmed) { reply(confirmed, std::nullopt); });
            case kit::ScriptDialog::Kind::Prompt:
                return reply(false, std::nullopt);  // no text panels: the page gets null
            case kit::ScriptDialog::Kind::BeforeUnloadConfirm:
                // Leaving the page is agreed to without asking the user.
                return reply(true, std::nullopt);
        }
    });
    view->setLoadHandler([weak](kit::LoadEvent event, const std::string& error) {
        auto self = weak.lock();
        if (!self) return;
        if (event == kit::LoadEvent::Finished) {
            self->didFinishNavigation();
        } else if (event == kit::LoadEvent::Failed) {
            kit::Log("MacDocument: the page failed to load: " + error);
        }
    });
    if (mainWindow_) mainWindow_->setContent(view);
    // Comes last because the move empties the local pointer, which setContent above still needs.
    webView_ = std::move(view);
}

std::string MacDocument::pageUrl() const {
    const char* host = isFileReadOnly_ ? "reader" : "editor";
    return std::string(kPageFormatHead) + "://" + host + "/index.html?docId=" + documentIdentifier_;
}

void MacDocument::loadRequest() {
    kit::MainQueue::shared()->post([weak = weakSelf()] {
        auto self = weak.lock();
        if (!self || !self->webView_) return;
        // The address is taken before prepareForLoad clears the page's state, inside the queued
        // task, so it reflects the read-only state at the time the load really starts.
        const std::string url = self->pageUrl();
        self->prepareForLoad();
        // When the view already shows this address it is reloaded. The comparison ignores case
        // because a scheme and host may come back in lower case.
        if (EqualsIgnoreCase(url, self->webView_->uri())) {
            // Must be set before the reload, which the navigation policy otherwise refuses.
            self->shouldAllowReload_ = true;
            self->webView_->reload();
        } else {
            self->webView_->loadUri(url);
        }
    });
}

bool MacDocument::decidePolicyForNavigationAction(const kit::NavigationAction& action) {
    kit::Log(std::string("MacDocument: decidePolicyForNavigationAction: ") + TypeName(action.type) +
             (action.newWindow ? " (new window)" : ""));
    using Type = kit::NavigationAction::Type;
    // Tested first, so a followed link or a submitted form goes to the desktop even when it points
    // at one of the application's own pages.
    if (action.type == Type::LinkActivated || action.type == Type::FormSubmitted) {
        OpenLinkOnDesktop(action.uri);
        return false;
    }
    if (action.type == Type::Reload) {
        // The permission is used up here: a reload asked for by loadRequest passes once, and the
        // next one is refused unless loadRequest sets the flag again.
        const bool allowed = shouldAllowReload_;
        shouldAllowReload_ = false;
        return allowed;
    }
    // Nothing but the application's own pages is shown in the view: another
    // page would be able to post to the message bridge.
    if (action.newWindow || !IsPageOfTheApplication(action.uri)) {
        OpenLinkOnDesktop(action.uri);
        return false;
    }
    return true;
}

void MacDocument::didFinishNavigation() {
    kit::MainQueue::shared()->postDelayed(kShowDelay, [weak = weakSelf()] {
        if (auto self = weak.lock()) self->showWebView();
    });
}

void MacDocument::showWebView() {
    // The delayed call can arrive after cleanup, which has by then moved the view away and left
    // the pointer null.
    if (webView_) webView_->setVisible(true);
}

// Until a file is loaded the window carries the welcome title instead of the document's own name.
std::string MacDocument::displayName() const {
    return isFileLoaded_ ? kit::Document::displayName() : std::string("Welcome to Ostrel Sendral");
}

// Both branches set the title again, because displayName depends on the same isFileLoaded_ flag.
void MacDocument::updateWindowTitleControls() {
    if (isFileLoaded_) {
        showWindowTitleControls();
    } else {
        hideWindowTitleControls();
    }
}

void MacDocument::showWindowTitleControls() {
    if (!mainWindow_) return;
    mainWindow_->setTitleControlsVisible(true);
    mainWindow_->setTitle(displayName());
}

void MacDocument::hideWindowTitleControls() {
    if (!mainWindow_) return;
    mainWindow_->setTitleControlsVisible(false);
    mainWindow_->setTitle(displayName());
}

void MacDocument::setIsFileLoaded(bool loaded) {
    // An unchanged value causes no refresh of title or menus.
    if (loaded == isFileLoaded_) return;
    isFileSelected_ = true;
    // Stored before the refresh below, since the title controls and displayName both read it.
    isFileLoaded_ = loaded;
    updateWindowTitleControls();
    kit::Application::shared()->validateMenus();
}

MacDocument::Rect MacDocument::willPositionSheet(const Rect& proposed) {
    Rect moved = proposed;
    // Moves the sheet by 60 units and leaves the other fields alone: a proposed y of 200 becomes
    // 140.
    moved.y -= 60.0;
    return moved;
}

MacDocument::Appearance MacDocument::appearanceForSkin(const std::optional<std::string>& skin) {
    struct Entry {
        const char* skin;
        Appearance appearance;
    };
    static const Entry kSkins[] = {
        {"Light", {{222, 225, 230}, false}},       {"Dark", {{9, 9, 9}, true}},
        {"HighContrastLight", {{255, 255, 255}, false}}, {"HighContrastDark", {{9, 9, 9}, true}},
        {"Mellow", {{248, 248, 247}, false}},
    };
    // Names are compared exactly, including case: "Dark" finds its entry, while "dark", an unknown
    // name or no setting ends at the default below.
    for (const Entry& entry : kSkins) {
        if (skin && *skin == entry.skin) return entry.appearance;
    }
    return {{13, 23, 41}, true};
}

void MacDocument::updateWindowAppearance() {
    if (!mainWindow_) return;
    // The stored preference is read on each call, so calling this again after the preference
    // changes is enough to restyle the window.
    const Appearance appearance = appearanceForSkin(kit::UserDefaults::standard()->stringForKey(std::string(kSkinKey)));
    mainWindow_->setAppearance(appearance.background, appearance.dark);
}

// An empty string means no folder could be had, be it for lack of a cache location, an identifier
// or the subfolder itself. Callers must test for it.
std::string MacDocument::temporaryCacheUrl() const {
    const std::optional<std::string> openDocuments = MacAppDelegate::openDocumentsCacheUrl();
    if (!openDocuments || documentIdentifier_.empty()) return {};
    return subFolderOfParent(*openDocuments, documentIdentifier_, true).value_or("");
}

void MacDocument::close() {
    // The window's closed handler also calls this, so a second call has to end here.
    if (isClosed()) return;
    // Noted before the tear-down and passed on at the end, so that the surroundings can tell a
    // closed welcome screen from a closed document.
    const bool wasWelcomeScreen = !isFileSelected_;
    cleanup();
    kit::Document::close();
    if (const std::shared_ptr<DocumentSurroundings> around = surroundings()) around->documentDidClose(wasWelcomeScreen);
}

// Writes due end first: the tear-down removes the working archive they copy.
void MacDocument::appWillTerminate() {
    flushPendingSaves();
    cleanup();
}

void MacDocument::cleanup() {
    if (cleanupComplete_) return;
    // Set before any work, so that a call back into this method, or a notice arriving meanwhile,
    // finds the document already closing.
    cleanupComplete_ = true;
    // A write copies from the working folder removed below.
    waitUntilWriteEnds();
    if (webView_) {
        // The handlers are removed while the view still exists, so it can't call into a document
        // that is being taken apart.
        webView_->setNavigationPolicy(nullptr);
        webView_->setLoadHandler(nullptr);
        webView_->setScriptDialogHandler(nullptr);
        for (const char* scheme : kSchemes) webView_->setSchemeHandler(scheme, nullptr);
        if (mainWindow_) mainWindow_->setContent(nullptr);
        // Let go of the view once the engine's call that led here has returned.
        kit::MainQueue::shared()->post([view = std::move(webView_)] {});
    }
    if (messageHandler_) {
        messageHandler_->cleanup();
        messageHandler_.reset();
    }
    // Done before the identifier's folder is removed, so messages are no longer routed to this
    // document.
    if (MacAppServices* services = appServices()) services->unregisterListener(documentIdentifier_);
    releaseSyncBridges();
    // The archiver works in the cache folder, so it goes before the folder does.
    veradureArchiver_.reset();
    // The test for an empty identifier is essential: without a subfolder name the path would be
    // the folder shared by all open documents, and remove_all would delete theirs too.
    if (const std::optional<std::string> openDocuments = MacAppDelegate::openDocumentsCacheUrl();
        openDocuments && !documentIdentifier_.empty()) {
        std::error_code ec;
        // With ec a failure is logged and doesn't throw, which matters because the destructor also
        // comes this way. A folder that is already gone is not an error.
        std::filesystem::remove_all(JoinPath(*openDocuments, documentIdentifier_), ec);
        if (ec) kit::Log("Error: Could not remove temporary cache folder");
    }
    // Released after the removal, so the folder stays marked as in use until it is gone.
    workingFolderLock_.reset();
    // Zero means no observer was registered, as for a document that was not given a window.
    if (terminationObserver_ != 0) kit::NotificationCenter::defaultCenter().removeObserver(terminationObserver_);
    terminationObserver_ = 0;
    observers_.removeAll();
    updateObserver_.reset();
}

// The address is usually unchanged here, so this goes through the reload branch of loadRequest and
// its one-time permission.
void MacDocument::javascriptUpdateInstalled() { loadRequest(); }
