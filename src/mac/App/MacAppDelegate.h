#pragma once
// The application's one delegate: start-up and shutdown in their order, the
// shell's process-wide services, where the built-in web-application archives
// lie, the welcome page's data, the program's URLs handed to it, and the
// application-wide menu items. The program reaches it as the application's
// delegate (shared()); the document windows are handed what they use of it
// as their surroundings, through the document controller.
//
// Main thread only, except the class operations.
#include <memory>
#include <optional>
#include <string>

#include "kit/Application.h"
#include "kit/MainQueueObserver.h"

class AutoBackupManagerBridge;
class DocumentSurroundings;
class MacAppServices;
class MacDocumentController;
class PreferenceManager;
class TemplateManagerBridge;
namespace kit {
class Menu;
class MenuItem;
}

class MacAppDelegate : public kit::ApplicationDelegate, public std::enable_shared_from_this<MacAppDelegate> {
public:
    // ---- Life cycle (MacAppDelegate.cpp)

    // init: the start-up steps before launching. resourcesFolder holds the
    // built-in archives and the folder "Fonts".
    MacAppDelegate(std::string resourcesFolder, std::shared_ptr<MacAppServices> services);
    ~MacAppDelegate() override;
    MacAppDelegate(const MacAppDelegate&) = delete;
    MacAppDelegate& operator=(const MacAppDelegate&) = delete;

    // The delegate of the running application; none before one is set.
    static std::shared_ptr<MacAppDelegate> shared();

    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    void applicationWillBecomeActive() override;
    bool applicationShouldHandleReopen(bool) override { return true; }
    bool applicationShouldOpenUntitledFile() override { return true; }
    void applicationWillTerminate() override;
    void showWelcomeIfRequired();
    void preferenceUpdateRequired();
    // An address of the program's URL scheme handed to the program.
    void handleGetURLEvent(const std::string& url);

    static std::string standardTemplates() { return "[]"; }
    static std::string getPlatform() { return "desktop"; }

    // ---- Folders and the start-up purge (MacAppDelegateFolders.cpp)

    static std::string openDocumentsCacheName() { return "OpenDocuments"; }
    static std::optional<std::string> openDocumentsCacheUrl();
    static std::optional<std::string> oldOpenDocumentsCacheUrl();
    static std::optional<std::string> exampleDocumentsCacheUrl();
    static std::optional<std::string> exampleDocumentsCacheUrlForExampleName(const std::string& name);
    static std::optional<std::string> customTemplateFolderUrl();
    static std::optional<std::string> specialBackupFolderUrl();
    static std::optional<std::string> logsFolderUrl();
    // Nothing to remove on this system.
    void cleanUpOldApp() {}
    void clearUnusedCacheFolders();

    // ---- Queries of the windows and the update services

    std::string getDataServerUrl();
    // The editor archive: a downloaded editor when one is installed, else the
    // built-in one. readOnly (may be null) is set to false.
    std::string getEditingBundleUrl(bool* readOnly);
    std::string getReadonlyBundleUrl();
    const std::optional<std::string>& internalEditingArchiveUrl() const { return internalEditingArchiveUrl_; }
    const std::optional<std::string>& internalReadonlyArchiveUrl() const { return internalReadonlyArchiveUrl_; }
    const std::optional<std::string>& internalSamplesArchiveUrl() const { return internalSamplesArchiveUrl_; }
    const std::optional<std::string>& internalSamplesV31ArchiveUrl() const { return internalSamplesV31ArchiveUrl_; }
    const std::string& resourcesFolder() const { return resourcesFolder_; }
    // The folder "Fonts" of the resources.
    std::string fontsFolder() const;

    AutoBackupManagerBridge* backupManager() const { return backupManager_.get(); }
    TemplateManagerBridge* templateManager() const { return templateManager_.get(); }
    MacAppServices& services() const { return *services_; }
    std::shared_ptr<PreferenceManager> preferenceManager() const;
    MacDocumentController& documentController() const { return *documentController_; }

    // ---- Welcome data and examples (MacAppDelegateWelcome.cpp)

    std::string allWelcomeData();
    std::string recentVeradures();
    std::string customTemplates();
    std::string exampleFiles();
    // The extracted example's path; none when the name is not one of the
    // listed examples or the extraction failed.
    std::optional<std::string> extractExampleFileWithName(const std::string& name);

    // ---- Versions and the crash reporter's settings (MacAppDelegateInfo.cpp)

    static std::string getAppVersion();
    static std::string getOSVersion();
    // The machine's model from its firmware tables (DMI), or
    // kUnknownDeviceModel where they cannot be read (virtual machines,
    // boards without DMI) or name none.
    static std::string getDeviceModel();
    static std::string getDeviceModel(const std::string& dmiFolder);
    static constexpr const char* kUnknownDeviceModel = "Unknown Linux PC";
    static std::string crashReporterApplicationName() { return "ostrel-sendral-macos"; }
    static std::optional<std::string> crashReporterDsn();
    static std::string crashReporterReleaseName();
    static std::string crashReporterEnvironmentName() { return "Mac-Direct"; }

    // ---- Application menus (MacAppDelegateMenus.cpp)

    bool performAction(const std::string& action, long tag) override;
    void undoBypass();
    void redoBypass();
    void selectAllBypass();
    void checkForUpdateMenuAction();
    void openHelpWebsite();
    // Every item whose action the delegate takes is enabled.
    std::optional<bool> validateMenuItem(kit::MenuItem& item) override;
    void updateTextSizeMenu();
    void updateInspectorToggleSettingMenu();

private:
    std::string resourcesFolder_;
    std::shared_ptr<MacAppServices> services_;
    // The only owner of what the windows are handed: it goes first when the
    // delegate goes, so a window outliving it finds no surroundings.
    std::shared_ptr<DocumentSurroundings> documentSurroundings_;
    std::unique_ptr<MacDocumentController> documentController_;
    std::unique_ptr<AutoBackupManagerBridge> backupManager_;
    std::unique_ptr<TemplateManagerBridge> templateManager_;
    std::optional<std::string> internalEditingArchiveUrl_;
    std::optional<std::string> internalReadonlyArchiveUrl_;
    std::optional<std::string> internalSamplesArchiveUrl_;
    std::optional<std::string> internalSamplesV31ArchiveUrl_;
    bool didFinishLaunching_ = false;
    // Held from launch to the first welcome check, so that a launch that
    // opened no window still reaches it.
    bool launchHeld_ = false;
    kit::MainQueueObserver preferenceObserver_;

    std::optional<std::string> resourceArchive(const std::string& name) const;
};
