// The services as far as the program has them. The preference manager, the
// local data server, the update check and the x-callback-url service are
// each wired in here as they come; until then each step keeps its place and
// does the least that start-up needs.
#include "App/MacAppServices.h"

#include <map>

#include "App/MacAppDelegate.h"
#include "Foundation/FileManagerExtensions.h"
#include "Util/PathUtils.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"

namespace {

class DefaultAppServices : public MacAppServices {
public:
    void createPreferenceManager() override {}
    void configureUpdateFramework() override {}
    void createDataServer() override {}

    Json::Value preferencesDictionary() override {
        const auto defaults = kit::UserDefaults::standard();
        Json::Value preferences(Json::objectValue);
        preferences["autoBackupEnabled"] =
            defaults->objectForKey("autoBackupEnabled") ? defaults->boolForKey("autoBackupEnabled") : true;
        std::optional<std::string> location = defaults->stringForKey("autoBackupLocation");
        if (!location || location->empty() || location->front() != '/') {
            location = applicationSupportSubFolderWithName("Backup", true);
        }
        if (location) preferences["autoBackupLocation"] = *location;
        return preferences;
    }

    void applyPendingJsUpdatesAndValidate() override {}
    void stopPeriodicUpdateCheck() override {}
    void stopDataServer() override {}

    void receiveCallbackResponse(const std::string&) override {
        // Answers carry an access token: the address itself is never logged.
        kit::Log("MacAppDelegate: an x-callback-url answer arrived with no request waiting for it; dropped");
    }

    void initiateCheckForLicensedUpdate() override {}

    std::string dataServerUrl() override { return {}; }
    void registerListener(const std::string& documentId, std::weak_ptr<DataServerDelegate> listener) override {
        listeners_[documentId] = std::move(listener);
    }
    void unregisterListener(const std::string& documentId) override { listeners_.erase(documentId); }

    // The editor built into the program counts as having the program's version.
    bool hasDownloadedEditor() override { return false; }
    std::string licensedEditorPath() override { return {}; }
    std::string licensedReaderPath() override { return {}; }
    bool editorVersionSupportsNewSampleFormat() override {
        return CompareVersions(MacAppDelegate::getAppVersion(), "3.2.0") >= 0;
    }
    bool editorVersionSupportsCategorySampleFormat() override {
        return CompareVersions(MacAppDelegate::getAppVersion(), "3.3.9") >= 0;
    }

private:
    std::map<std::string, std::weak_ptr<DataServerDelegate>> listeners_;
};

}  // namespace

std::shared_ptr<MacAppServices> MakeDefaultAppServices() { return std::make_shared<DefaultAppServices>(); }
