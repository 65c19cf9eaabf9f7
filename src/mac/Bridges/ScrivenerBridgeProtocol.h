#pragma once
// What a document window holds as its Scrivener bridge, ScrivenerBridge or
// LegacyScrivenerBridge, and the part both share: the lock test and the
// handshake with a running Scrivener over its distributed notifications.
//
// An update of a project that Scrivener has open (Files/user.lock exists)
// asks Scrivener to close it and waits for its answer; on "YES" it waits
// briefly for the lock file to go and then writes; any other answer, or a
// lock file that stays, gives the busy text. No answer within the time limit
// means that no Scrivener here has the project open: the lock is another
// machine's or was left behind, and the locked text says whose it is; the
// lock file stays as it is. Every completion is called exactly once, on the
// main thread: a request replaced by a newer one, or still waiting when the
// bridge goes, is answered busy. Only one handshake in the process waits at a time (the
// answer names no project); the others queue. An older waiting request never
// lands after a newer one: a newer write replaces it.
//
// Everything runs on the main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/PlatformText.h"
#include "kit/DistributedNotificationCenter.h"

// The platform error of a failed lock test.
struct ScrivenerBridgeError {
    std::string domain;  // "OstrelSendral"
    long code = 0;
    std::string localizedDescription;
    std::string failureReason;
};

inline constexpr char kScrivenerCloseProject[] = "SCRCloseProjectDistributedNotificationName";
inline constexpr char kScrivenerCanCloseCheck[] = "SCRCanCloseProjectCheckDistributedNotificationName";
inline constexpr char kScrivenerCanCloseResult[] = "SCRCanCloseProjectResultDistributedNotificationName";
inline constexpr char kScrivenerLoadProject[] = "SCRLoadProjectDistributedNotificationName";
inline constexpr char kScrivenerReloadProject[] = "SCRReloadProjectDistributedNotificationName";

inline constexpr char kScrivenerBusy[] =
    "Scrivener is currently busy with that project file. Please ensure all modal dialogs (e.g. Settings) are closed "
    "and allow Scrivener to complete any current operation, or otherwise close and reopen the file in Scrivener.";

// The project is locked and no Scrivener answered; machine and user are
// what the lock file names ("" where it names none).
std::string ScrivenerLockedText(const std::string& machine, const std::string& user);

class ScrivenerBridgeProtocol {
public:
    using CompletionHandler = std::function<void(const PlatformString& resultJson)>;

    struct HandshakeTiming {
        std::chrono::milliseconds answerTimeout{10000};  // for Scrivener's answer
        std::chrono::milliseconds unlockWait{2000};      // for the lock file to go after "YES"
        std::chrono::milliseconds unlockPoll{50};
    };

    virtual ~ScrivenerBridgeProtocol();
    ScrivenerBridgeProtocol(const ScrivenerBridgeProtocol&) = delete;
    ScrivenerBridgeProtocol& operator=(const ScrivenerBridgeProtocol&) = delete;

    // The representation JSON text of the project; "" when it cannot be read.
    virtual PlatformString readProject() = 0;
    void updateProjectWithRepresentation(const PlatformString& representation, const PlatformString& ignoredIds,
                                         const PlatformString& narrativeFolderId,
                                         const PlatformString& changedContentIds,
                                         CompletionHandler completionHandler);

    bool isVersion2Project() const { return isVersion2Project_; }
    void setIsVersion2Project(bool value) { isVersion2Project_ = value; }
    const PlatformString& path() const { return path_; }
    void setPath(const PlatformString& path) { path_ = path; }
    const PlatformString& pendingRepresentationUpdate() const { return pendingRepresentationUpdate_; }
    void setPendingRepresentationUpdate(const PlatformString& text) { pendingRepresentationUpdate_ = text; }
    const PlatformString& pendingIgnoredIds() const { return pendingIgnoredIds_; }
    void setPendingIgnoredIds(const PlatformString& text) { pendingIgnoredIds_ = text; }
    const PlatformString& pendingChangedContentIds() const { return pendingChangedContentIds_; }
    void setPendingChangedContentIds(const PlatformString& text) { pendingChangedContentIds_ = text; }
    const PlatformString& pendingNarrativeFolderId() const { return pendingNarrativeFolderId_; }
    void setPendingNarrativeFolderId(const PlatformString& text) { pendingNarrativeFolderId_ = text; }

    void setHandshakeTiming(const HandshakeTiming& timing) { timing_ = timing; }

    // The lock test on the bridge's path; a path without a project counts as
    // locked and fills error when one is given.
    bool isProjectLocked(std::optional<ScrivenerBridgeError>* error) const;
    void requestScrivenerToCloseProject();
    // Starts observing Scrivener's answer, then asks whether it can close.
    void requestCanScrivenerCloseProject();
    void requestScrivenerToLoadProject();
    void requestScrivenerToReloadProject();
    void registerForScrivenerNotifications();
    void unregisterForScrivenerNotifications();
    // Scrivener's answer to the close check.
    void notificationEvent(const kit::DistributedNotification& notification);

    // {"success": false, "error": error} as compact JSON.
    static std::string refusalJson(const std::string& error);

protected:
    explicit ScrivenerBridgeProtocol(const PlatformString& path);

    // The write itself, once Scrivener holds the project no more; posts the
    // load request when shouldReload, then calls completion.
    virtual void updateUnlockedProjectWithRepresentation(const std::string& representation,
                                                         const std::string& ignoredIds,
                                                         const std::string& narrativeFolderId,
                                                         const std::string& changedContentIds, bool shouldReload,
                                                         CompletionHandler completion) = 0;
    // "ScrivenerBridge" or "LegacyScrivenerBridge", for log lines.
    virtual const char* logName() const = 0;

    // Expires when the bridge goes: callbacks that may outlive it check it.
    std::weak_ptr<bool> aliveToken() const { return alive_; }

private:
    class Turns;
    enum class Phase { Idle, Queued, Answering, Unlocking };

    void beginHandshake();
    void checkUnlocked(int pollsLeft);
    void endHandshake();
    void post(const char* name);
    CompletionHandler takeCompletion();
    static void answerLater(CompletionHandler completion, const std::string& text);

    PlatformString path_;
    bool isVersion2Project_ = false;
    PlatformString pendingRepresentationUpdate_;
    PlatformString pendingIgnoredIds_;
    PlatformString pendingChangedContentIds_;
    PlatformString pendingNarrativeFolderId_;
    CompletionHandler pendingCompletionHandler_;

    HandshakeTiming timing_;
    Phase phase_ = Phase::Idle;
    kit::DistributedNotificationCenter::Token observer_ = 0;
    std::uint64_t answerTimer_ = 0;
    std::uint64_t unlockTimer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
