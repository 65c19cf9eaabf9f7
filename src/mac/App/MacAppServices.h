#pragma once
// What start-up, shutdown and the document windows ask of the shell's
// services that live outside the application delegate: the preference
// manager, the update framework and the update check, the local data server,
// and the x-callback-url service. Each call is one step of start-up or
// shutdown, or one query; the delegate keeps their order.
//
// The program uses DefaultAppServices (MacAppServicesDefault.cpp); tests use
// fakes that record the order of the calls.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

class DataServerDelegate;
class DataServerRestartListener;
class PreferenceManager;

class MacAppServices {
public:
    virtual ~MacAppServices() = default;

    // Start-up, in the delegate's order.
    virtual void createPreferenceManager() = 0;
    virtual void configureUpdateFramework() = 0;
    virtual void createDataServer() = 0;
    // The current preferences (every key with its value or default).
    virtual Json::Value preferencesDictionary() = 0;
    virtual void applyPendingJsUpdatesAndValidate() = 0;

    // Shutdown.
    virtual void stopPeriodicUpdateCheck() = 0;
    virtual void stopDataServer() = 0;
    // A prepared program update replaces the program's install tree.
    virtual void installProgramUpdateAtQuit() = 0;

    // An answer of an x-callback-url request (the program's own URL scheme).
    virtual void receiveCallbackResponse(const std::string& url) = 0;
    // The menu's "Check for Updates".
    virtual void initiateCheckForLicensedUpdate() = 0;

    // The preference manager once made; none before.
    virtual std::shared_ptr<PreferenceManager> preferenceManager() = 0;

    // The local data server: its address ("" while it does not run), and
    // the windows it hands messages and restarts to, by document identifier.
    virtual std::string dataServerUrl() = 0;
    virtual void registerListener(const std::string& documentId, std::shared_ptr<DataServerDelegate> listener,
                                  std::shared_ptr<DataServerRestartListener> restartListener) = 0;
    // Both registrations go.
    virtual void unregisterListener(const std::string& documentId) = 0;

    // The web application in use.
    virtual bool hasDownloadedEditor() = 0;
    virtual std::string licensedEditorPath() = 0;
    virtual std::string licensedReaderPath() = 0;
    virtual bool editorVersionSupportsNewSampleFormat() = 0;
    virtual bool editorVersionSupportsCategorySampleFormat() = 0;
    // Version 3.2.0 on: the current sync bridges, else the legacy ones.
    virtual bool editorVersionSupportsNewSyncFormat() = 0;
    // The newest file versions the editor and the reader open.
    virtual std::int64_t licensedEditorFileVersion() = 0;
    virtual std::int64_t licensedReaderFileVersion() = 0;

    // What the document windows ask of the update services for their page.
    virtual std::string updateDetails() = 0;
    virtual bool shouldShowReleaseNotes() = 0;
    virtual std::string releaseNotesBase64() = 0;
    virtual void markReleaseNotesRead() = 0;
    virtual void hideCheckForLicensedUpdateModal() = 0;
    virtual void installUpdate() = 0;
    // The product news; the answer comes as "SHOW_WEBSITE_UPDATES_NOTIFICATION".
    virtual void retrieveWebsiteUpdates() = 0;
    virtual void sendFileCreatedAnalytics(const std::optional<std::string>& analyticsUserId) = 0;
};

// The services the program runs with; the data server serves the fonts of
// resourcesFolder.
std::shared_ptr<MacAppServices> MakeDefaultAppServices(const std::string& resourcesFolder);
