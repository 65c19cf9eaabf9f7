// The services as far as the program has them: the update check and the
// x-callback-url service are wired in; the preference manager, the local
// data server and the update framework come later, and until then each step
// keeps its place and does the least that start-up needs.
#include "App/MacAppServices.h"

#include <map>

#include "Bridges/OVBRGXCallbackUrlDelegateBridge.h"
#include "Bridges/VersionBridge.h"
#include "Foundation/FileManagerExtensions.h"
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

    void applyPendingJsUpdatesAndValidate() override { VersionBridge::applyPendingJsUpdatesAndValidate(); }
    void stopPeriodicUpdateCheck() override { VersionBridge::stopPeriodicCheck(); }
    void stopDataServer() override {}

    void receiveCallbackResponse(const std::string& url) override {
        // Answers carry an access token: the address itself is never logged.
        if (!OVBRGXCallbackUrlDelegateBridge::receiveResponse(ToNSString(url))) {
            kit::Log("MacAppDelegate: an address of the program's scheme that is no x-callback-url answer; ignored");
        }
    }

    void initiateCheckForLicensedUpdate() override { VersionBridge::initiateCheckForLicensedUpdate(); }

    std::string dataServerUrl() override { return {}; }
    void registerListener(const std::string& documentId, std::weak_ptr<DataServerDelegate> listener) override {
        listeners_[documentId] = std::move(listener);
    }
    void unregisterListener(const std::string& documentId) override { listeners_.erase(documentId); }

    bool hasDownloadedEditor() override { return VersionBridge::hasDownloadedEditor(); }
    std::string licensedEditorPath() override { return ToStdString(VersionBridge::licensedEditorPath()); }
    std::string licensedReaderPath() override { return ToStdString(VersionBridge::licensedReaderPath()); }
    bool editorVersionSupportsNewSampleFormat() override { return VersionBridge::editorVersionSupportsNewSampleFormat(); }
    bool editorVersionSupportsCategorySampleFormat() override {
        return VersionBridge::editorVersionSupportsCategorySampleFormat();
    }

private:
    std::map<std::string, std::weak_ptr<DataServerDelegate>> listeners_;
};

}  // namespace

std::shared_ptr<MacAppServices> MakeDefaultAppServices() { return std::make_shared<DefaultAppServices>(); }
