// The services the program runs with: the preference manager, the local
// data server, the update check and the x-callback-url service. The update
// framework (updates of the program itself) comes later; until then its step
// keeps its place and does nothing.
#include "App/MacAppServices.h"

#include "App/PreferenceManager.h"
#include "Bridges/OVBRGXCallbackUrlDelegateBridge.h"
#include "Bridges/ServerBridge.h"
#include "Bridges/VersionBridge.h"
#include "WebBridge/DataServer.h"
#include "kit/Log.h"

namespace {

class DefaultAppServices : public MacAppServices {
public:
    explicit DefaultAppServices(std::string resourcesFolder) : resourcesFolder_(std::move(resourcesFolder)) {}

    void createPreferenceManager() override { preferenceManager_ = std::make_shared<PreferenceManager>(); }
    void configureUpdateFramework() override {}
    // Starts listening at once; the windows find it as the program's server.
    void createDataServer() override {
        dataServer_ = std::make_shared<DataServer>(resourcesFolder_);
        DataServer::setDefaultDataServer(dataServer_);
    }

    Json::Value preferencesDictionary() override {
        return preferenceManager_ ? preferenceManager_->getPreferencesDictionary() : Json::Value(Json::objectValue);
    }

    void applyPendingJsUpdatesAndValidate() override { VersionBridge::applyPendingJsUpdatesAndValidate(); }
    void stopPeriodicUpdateCheck() override { VersionBridge::stopPeriodicCheck(); }
    void stopDataServer() override {
        if (dataServer_) dataServer_->stopServer();
    }

    void receiveCallbackResponse(const std::string& url) override {
        // Answers carry an access token: the address itself is never logged.
        if (!OVBRGXCallbackUrlDelegateBridge::receiveResponse(ToNSString(url))) {
            kit::Log("MacAppDelegate: an address of the program's scheme that is no x-callback-url answer; ignored");
        }
    }

    void initiateCheckForLicensedUpdate() override { VersionBridge::initiateCheckForLicensedUpdate(); }

    std::shared_ptr<PreferenceManager> preferenceManager() override { return preferenceManager_; }

    std::string dataServerUrl() override {
        return dataServer_ ? dataServer_->getUrl().value_or(std::string()) : std::string();
    }
    void registerListener(const std::string& documentId, std::shared_ptr<DataServerDelegate> listener,
                          std::shared_ptr<DataServerRestartListener> restartListener) override {
        if (!dataServer_) return;
        dataServer_->registerListener(std::move(listener), documentId);
        dataServer_->registerRestartListener(std::move(restartListener), documentId);
    }
    void unregisterListener(const std::string& documentId) override {
        if (!dataServer_) return;
        dataServer_->unregisterListenerForId(documentId);
        dataServer_->unregisterRestartListenerForId(documentId);
    }

    bool hasDownloadedEditor() override { return VersionBridge::hasDownloadedEditor(); }
    std::string licensedEditorPath() override { return ToStdString(VersionBridge::licensedEditorPath()); }
    std::string licensedReaderPath() override { return ToStdString(VersionBridge::licensedReaderPath()); }
    bool editorVersionSupportsNewSampleFormat() override { return VersionBridge::editorVersionSupportsNewSampleFormat(); }
    bool editorVersionSupportsCategorySampleFormat() override {
        return VersionBridge::editorVersionSupportsCategorySampleFormat();
    }
    bool editorVersionSupportsNewSyncFormat() override { return VersionBridge::editorVersionSupportsNewSyncFormat(); }

    void sendFileCreatedAnalytics(const std::optional<std::string>& analyticsUserId) override {
        ServerBridge::sendFileCreatedAnalytics(analyticsUserId);
    }

private:
    std::string resourcesFolder_;
    std::shared_ptr<PreferenceManager> preferenceManager_;
    std::shared_ptr<DataServer> dataServer_;
};

}  // namespace

std::shared_ptr<MacAppServices> MakeDefaultAppServices(const std::string& resourcesFolder) {
    return std::make_shared<DefaultAppServices>(resourcesFolder);
}
