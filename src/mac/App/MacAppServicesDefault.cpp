// The services the program runs with: the preference manager, the local
// data server, the update check, updates of the program itself and the
// x-callback-url service.
#include "App/MacAppServices.h"

#include "App/PreferenceManager.h"
#include "Bridges/OVBRGXCallbackUrlDelegateBridge.h"
#include "Bridges/ServerBridge.h"
#include "Bridges/VersionBridge.h"
#include "Services/MacUpdateManager.h"
#include "Services/ProgramUpdates.h"
#include "WebBridge/DataServer.h"
#include "kit/Application.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"

namespace {

// Carries out the shell's start-up, shutdown and query calls by forwarding them to the objects it
// creates or to static bridge calls. The preference manager, data server and update manager start
// out null and exist only after their create or configure step has run. Calls that need the
// preference manager or the data server check for null, so an early call gets an empty answer or
// does nothing. Queries about the web application and its updates go straight to the bridges and
// depend on none of these members.
class DefaultAppServices : public MacAppServices {
public:
    explicit DefaultAppServices(std::string resourcesFolder) : resourcesFolder_(std::move(resourcesFolder)) {}

    void createPreferenceManager() override { preferenceManager_ = std::make_shared<PreferenceManager>(); }
    // After installing an update at once the program quits, and starts anew
    // from the new tree once it has ended (main). Documents with unsaved
    // changes ask first, as at any quit.
    void configureUpdateFramework() override {
        // The returned manager is stored in a member so that it lives as long as the services do.
        // The callback captures nothing, so it doesn't depend on this object's lifetime.
        updateManager_ = ConfigureProgramUpdates(RunningProgramInstallation(), [](const std::string& executable) {
            // The relaunch is requested before the quit is queued, so it's already in place when
            // termination begins.
            RequestProgramRelaunch(executable);
            // Posting makes the termination request run on the main queue instead of inside the
            // update callback.
            kit::MainQueue::shared()->post([] { kit::Application::shared()->requestTermination(); });
        });
    }
    // Starts listening at once; the windows find it as the program's server.
    void createDataServer() override {
        // Each call makes a new server and makes it the default, so this step belongs once in
        // start-up, before windows register.
        dataServer_ = std::make_shared<DataServer>(resourcesFolder_);
        DataServer::setDefaultDataServer(dataServer_);
    }

    Json::Value preferencesDictionary() override {
        // Before the manager exists the answer is an empty object, not a null value, so callers
        // can still look up keys in it.
        return preferenceManager_ ? preferenceManager_->getPreferencesDictionary() : Json::Value(Json::objectValue);
    }

    void applyPendingJsUpdatesAndValidate() override { VersionBridge::applyPendingJsUpdatesAndValidate(); }
    void stopPeriodicUpdateCheck() override { VersionBridge::stopPeriodicCheck(); }
    void stopDataServer() override {
        // The pointer isn't reset, so later calls still reach the stopped server object. Without a
        // server, shutdown simply passes this step.
        if (dataServer_) dataServer_->stopServer();
    }
    void installProgramUpdateAtQuit() override { InstallProgramUpdateAtQuit(); }

    void receiveCallbackResponse(const std::string& url) override {
        // Answers carry an access token: the address itself is never logged.
        if (!OVBRGXCallbackUrlDelegateBridge::receiveResponse(ToNSString(url))) {
            // Reached when the bridge returns false; nothing is passed back to the caller.
            kit::Log("MacAppDelegate: an address of the program's scheme that is no x-callback-url answer; ignored");
        }
    }

    void initiateCheckForLicensedUpdate() override { VersionBridge::initiateCheckForLicensedUpdate(); }

    std::shared_ptr<PreferenceManager> preferenceManager() override { return preferenceManager_; }

    std::string dataServerUrl() override {
        // Two cases give "": no server was made, or the server has no address to report.
        return dataServer_ ? dataServer_->getUrl().value_or(std::string()) : std::string();
    }
    void registerListener(const std::string& documentId, std::shared_ptr<DataServerDelegate> listener,
                          std::shared_ptr<DataServerRestartListener> restartListener) override {
        // A registration made before the server exists is dropped, not queued, so a window has to
        // register after createDataServer.
        if (!dataServer_) return;
        // Both listeners go in under the same identifier, which is what lets unregisterListener
        // remove the pair with one argument. The pointers are moved, so they must not be used
        // after these calls.
        dataServer_->registerListener(std::move(listener), documentId);
        dataServer_->registerRestartListener(std::move(restartListener), documentId);
    }
    void unregisterListener(const std::string& documentId) override {
        if (!dataServer_) return;
        // Both removals are needed: the message listener and the restart listener are registered
        // separately, and leaving one would keep a closed window's entry in the server.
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

    std::int64_t licensedEditorFileVersion() override { return VersionBridge::licensedEditorFileVersion(); }
    std::int64_t licensedReaderFileVersion() override { return VersionBridge::licensedReaderFileVersion(); }

    std::string updateDetails() override { return ToStdString(VersionBridge::getUpdateDetails()); }
    bool shouldShowReleaseNotes() override { return VersionBridge::shouldShowReleaseNotes(); }
    std::string releaseNotesBase64() override { return ToStdString(VersionBridge::getReleaseNotesBase64()); }
    void markReleaseNotesRead() override { VersionBridge::markReleaseNotesRead(); }
    void hideCheckForLicensedUpdateModal() override { VersionBridge::hideCheckForLicensedUpdateModal(); }
    void installUpdate() override { VersionBridge::installUpdate(); }
    void retrieveWebsiteUpdates() override { ServerBridge::initiateRetrieveWebsiteUpdates(); }
    void sendFileCreatedAnalytics(const std::optional<std::string>& analyticsUserId) override {
        ServerBridge::sendFileCreatedAnalytics(analyticsUserId);
    }

private:
    // Kept from construction because the server that needs it is only made later, in
    // createDataServer.
    std::string resourcesFolder_;
    std::shared_ptr<PreferenceManager> preferenceManager_;
    std::shared_ptr<DataServer> dataServer_;
    std::shared_ptr<MacUpdateManager> updateManager_;
};

}  // namespace

std::shared_ptr<MacAppServices> MakeDefaultAppServices(const std::string& resourcesFolder) {
    // Construction only stores the folder: no server listens and no preferences are available
    // until the caller runs the start-up steps.
    return std::make_shared<DefaultAppServices>(resourcesFolder);
}
