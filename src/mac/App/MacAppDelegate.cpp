// The delegate's life cycle: the steps before launching (making the
// document controller, the purge of old working folders, the built-in
// archives), the steps while launching finishes, the welcome check, the
// program's URLs handed to it, and the steps at the end.
#include "App/MacAppDelegate.h"

#include <sys/stat.h>

#include "App/CrashReporter.h"
#include "App/DocumentSurroundings.h"
#include "App/LinkOpening.h"
#include "App/MacAppServices.h"
#include "App/MacDocument.h"
#include "App/MacDocumentController.h"
#include "App/MainMenu.h"
#include "Bridges/AutoBackupManagerBridge.h"
#include "Bridges/TemplateManagerBridge.h"
#include "Foundation/FileManagerExtensions.h"
#include "Services/UpdateServicesHost.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "WebBridge/PreferenceKeys.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"

namespace {

// Both the end of launching and each activation post the welcome check this much later, so a
// document window that opens in the meantime counts and no welcome page is made beside it.
constexpr std::chrono::milliseconds kWelcomeDelay{100};

// Working folders name documents and hold their archives: only the user
// may look into the program's folders.
void MakePrivate(const std::optional<std::string>& folder) {
    // Mode 0700 leaves reading, writing and searching to the owner alone; a folder without a path
    // is skipped.
    if (folder) ::chmod(folder->c_str(), 0700);
}

// What the document windows use of the delegate.
class DelegateSurroundings final : public DocumentSurroundings {
public:
    // Keeps a plain reference, so it must not be used once the delegate is gone; the delegate
    // ensures this by owning it and dropping it first in its destructor.
    explicit DelegateSurroundings(MacAppDelegate& delegate) : delegate_(delegate) {}

    MacAppServices& services() override { return delegate_.services(); }
    AutoBackupManagerBridge* backupManager() override { return delegate_.backupManager(); }
    TemplateManagerBridge* templateManager() override { return delegate_.templateManager(); }
    std::vector<std::shared_ptr<MacDocument>> openDocuments() override {
        std::vector<std::shared_ptr<MacDocument>> windows;
        for (const auto& document : delegate_.documentController().documents()) {
            // Documents of another class cast to null and are left out. The result shares
            // ownership, so its windows stay alive while the caller walks the list.
            if (auto window = std::dynamic_pointer_cast<MacDocument>(document)) windows.push_back(std::move(window));
        }
        return windows;
    }
    void documentDidClose(bool wasWelcomeScreen) override {
        delegate_.documentController().documentDidClose(wasWelcomeScreen);
    }
    // The windows ask only for the path, so null is passed for the read-only flag.
    std::string editingBundleUrl() override { return delegate_.getEditingBundleUrl(nullptr); }
    std::string readonlyBundleUrl() override { return delegate_.getReadonlyBundleUrl(); }
    std::string fontsFolder() override { return delegate_.fontsFolder(); }
    std::string allWelcomeData() override { return delegate_.allWelcomeData(); }
    std::optional<std::string> extractExampleFileWithName(const std::string& name) override {
        return delegate_.extractExampleFileWithName(name);
    }
    void updateApplicationMenus() override {
        delegate_.updateTextSizeMenu();
        delegate_.updateInspectorToggleSettingMenu();
    }

private:
    MacAppDelegate& delegate_;
};

}  // namespace

// The order matters: the folders are closed to others before anything else happens, the
// surroundings exist before the controller that is handed them, and the archives are looked up
// before the update host copies their paths. Nothing here may call weak_from_this, because no
// shared_ptr owns the delegate yet; handlers that need it are set up in
// applicationWillFinishLaunching.
MacAppDelegate::MacAppDelegate(std::string resourcesFolder, std::shared_ptr<MacAppServices> services)
    : resourcesFolder_(std::move(resourcesFolder)), services_(std::move(services)) {
    MakePrivate(applicationSupportFolder());
    MakePrivate(applicationCacheFolder());
    kit::Application::shared()->setMainMenu(MakeMainMenu());
    cleanUpOldApp();
    documentSurroundings_ = std::make_shared<DelegateSurroundings>(*this);
    documentController_ = std::make_unique<MacDocumentController>(documentSurroundings_);
    clearUnusedCacheFolders();
    internalEditingArchiveUrl_ = resourceArchive("desktop");
    internalReadonlyArchiveUrl_ = resourceArchive("desktop-readonly");
    internalSamplesArchiveUrl_ = resourceArchive("samples");
    internalSamplesV31ArchiveUrl_ = resourceArchive("samples_v31");
    didFinishLaunching_ = false;
    // What the update services read of the delegate: the built-in archives
    // (the update manager joins them when the update framework is configured).
    UpdateServicesHost host;
    // The closures hold copies of the paths, not the delegate, so they stay valid after it is
    // gone. A missing archive is reported as an empty path.
    host.internalEditingArchivePath = [path = internalEditingArchiveUrl_.value_or("")] { return path; };
    host.internalReadonlyArchivePath = [path = internalReadonlyArchiveUrl_.value_or("")] { return path; };
    SetUpdateServicesHost(std::move(host));
}

// Members are destroyed in reverse order of declaration, so the backup and template managers would
// go before the controller and the surroundings last. Resetting the surroundings here means a
// window closing during that teardown finds none, instead of reaching a half-destroyed delegate.
MacAppDelegate::~MacAppDelegate() { documentSurroundings_.reset(); }

std::shared_ptr<MacAppDelegate> MacAppDelegate::shared() {
    // Null when no delegate is set or when it is of another class.
    return std::dynamic_pointer_cast<MacAppDelegate>(kit::Application::shared()->delegate());
}

std::optional<std::string> MacAppDelegate::resourceArchive(const std::string& name) const {
    // For example, "desktop" is looked up as desktop.idxar in the resources folder.
    const std::string path = JoinPath(resourcesFolder_, name + ".idxar");
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder of that name
    // does not.
    if (resourcesFolder_.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return path;
}

std::string MacAppDelegate::fontsFolder() const { return JoinPath(resourcesFolder_, "Fonts"); }

void MacAppDelegate::applicationWillFinishLaunching() {
    // Paired with the single release in showWelcomeIfRequired; launchHeld_ remembers that it is
    // still owed.
    kit::Application::shared()->hold();
    launchHeld_ = true;
    CrashReporter::start({crashReporterDsn(), crashReporterReleaseName(), crashReporterEnvironmentName(),
                          logsFolderUrl().value_or("")});
    // The handlers hold the delegate weakly, so a late notification or address neither keeps it
    // alive nor reaches it after its end.
    std::weak_ptr<MacAppDelegate> weak = weak_from_this();
    // Observed before the preference manager is made, so that no early change is missed. The
    // backup manager does not exist yet at this point, which is why preferenceUpdateRequired
    // checks for it.
    preferenceObserver_.observe(std::string(kPreferenceUpdateRequiredNotification), weak,
                                [](MacAppDelegate& self, const kit::Notification&) { self.preferenceUpdateRequired(); });
    services_->createPreferenceManager();
    // Relies on the update host the constructor has already set, from which the built-in archives
    // are read.
    services_->configureUpdateFramework();
    services_->createDataServer();
    const Json::Value preferences = services_->preferencesDictionary();
    const std::optional<std::string> special = specialBackupFolderUrl();
    backupManager_ = std::make_unique<AutoBackupManagerBridge>(JsonFindString(preferences, kAutoBackupLocationKey),
                                                               special, JsonGetBool(preferences, kAutoBackupEnabledKey));
    templateManager_ = std::make_unique<TemplateManagerBridge>(customTemplateFolderUrl());
    kit::Application::shared()->setOpenUrlHandler([weak](const std::string& url) {
        if (auto self = weak.lock()) self->handleGetURLEvent(url);
    });
    services_->applyPendingJsUpdatesAndValidate();
    updateTextSizeMenu();
    updateInspectorToggleSettingMenu();
}

void MacAppDelegate::applicationDidFinishLaunching() {
    didFinishLaunching_ = true;
    kit::MainQueue::shared()->postDelayed(kWelcomeDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showWelcomeIfRequired();
    });
}

void MacAppDelegate::applicationWillBecomeActive() {
    // Runs on every activation, so coming back to the program with no window open brings the
    // welcome page up again.
    kit::MainQueue::shared()->postDelayed(kWelcomeDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showWelcomeIfRequired();
    });
}

void MacAppDelegate::showWelcomeIfRequired() {
    // An activation can come before launching has finished. That check does nothing and leaves the
    // hold in place for the one posted by applicationDidFinishLaunching.
    if (!didFinishLaunching_) return;
    documentController_->createWelcomeScreenIfNoWindowsPresent();
    // Released only after the welcome page had its chance to open, since until then the hold may
    // be all that keeps the program running. Clearing the flag keeps later checks from releasing
    // twice.
    if (launchHeld_) {
        launchHeld_ = false;
        kit::Application::shared()->release();
    }
}

void MacAppDelegate::applicationWillTerminate() {
    // Null when the program ends before applicationWillFinishLaunching made it.
    if (backupManager_) backupManager_->willTerminate();
    services_->stopPeriodicUpdateCheck();
    services_->stopDataServer();
    // Comes last because it replaces the install tree, and the data server serves fonts from the
    // resources until it is stopped.
    services_->installProgramUpdateAtQuit();
}

void MacAppDelegate::preferenceUpdateRequired() {
    const Json::Value preferences = services_->preferencesDictionary();
    if (backupManager_) backupManager_->setBackupsEnabled(JsonGetBool(preferences, kAutoBackupEnabledKey));
    updateTextSizeMenu();
    updateInspectorToggleSettingMenu();
}

void MacAppDelegate::handleGetURLEvent(const std::string& url) {
    // An address with the scheme "marrowvale" goes on to the services; one with "https" is dropped
    // with a log line.
    if (GetUrlScheme(url) == kProgramUrlScheme) {
        // Answers carry an access token: the address itself is never logged.
        kit::Log("MacAppDelegate: an x-callback-url answer was handed to the program");
        services_->receiveCallbackResponse(url);
        return;
    }
    kit::Log("MacAppDelegate: an address of another scheme was handed to the program; ignored");
}

std::shared_ptr<PreferenceManager> MacAppDelegate::preferenceManager() const { return services_->preferenceManager(); }

std::string MacAppDelegate::getDataServerUrl() { return services_->dataServerUrl(); }

std::string MacAppDelegate::getEditingBundleUrl(bool* readOnly) {
    if (readOnly) *readOnly = false;
    // The flag is set before this choice, so it is false for either archive. With neither a
    // downloaded nor a built-in editor the result is empty.
    if (services_->hasDownloadedEditor()) return services_->licensedEditorPath();
    return internalEditingArchiveUrl_.value_or("");
}

std::string MacAppDelegate::getReadonlyBundleUrl() {
    const std::string downloaded = services_->licensedReaderPath();
    // Here an empty path, not a separate query, tells that no reader was downloaded.
    return downloaded.empty() ? internalReadonlyArchiveUrl_.value_or("") : downloaded;
}
