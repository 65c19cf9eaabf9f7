/*
 * Carries an update of a Scrivener project from the caller to the derived class's write, first
 * asking Scrivener to let go of the project when it is locked. A locked request is stored in the
 * pending members and walks through the phases Queued, Answering and Unlocking, driven by a
 * notification, two timers and the main queue. Bridges share one turn, handed on when a handshake
 * ends. The stored completion handler marks a request as waiting, so it is taken out before it is
 * answered. Deferred callbacks hold a raw pointer plus an alive token and must test the token
 * before touching the bridge.
 */
#include "Bridges/ScrivenerBridgeProtocol.h"

#include <algorithm>
#include <deque>

#include <json/json.h>

#include "Platform/OVFileSystemDelegate.h"
#include "Sync/Scrivener/ScrivenerProject.h"
#include "Util/JsonUtils.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"

// Whose handshake may wait for Scrivener's answer now. The answer names no
// project, so two waiting at once could each take the other's "YES"; the
// others wait their turn in order.
class ScrivenerBridgeProtocol::Turns {
public:
    static Turns& instance() {
        static Turns* turns = new Turns;  // never freed: bridges may go at exit
        return *turns;
    }

    // True when bridge holds the turn now; otherwise it is queued.
    bool take(ScrivenerBridgeProtocol* bridge) {
        if (holder_ == nullptr || holder_ == bridge) {
            holder_ = bridge;
            return true;
        }
        // A bridge keeps a single place in the line, however often it asks.
        if (std::find(waiting_.begin(), waiting_.end(), bridge) == waiting_.end()) {
            waiting_.push_back(bridge);
        }
        return false;
    }

    void release(ScrivenerBridgeProtocol* bridge) {
        // A bridge that gives up while still queued leaves the line here and, not being the
        // holder, stops at the next test without disturbing whoever has the turn.
        waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), bridge), waiting_.end());
        if (holder_ != bridge) {
            return;
        }
        holder_ = nullptr;
        if (waiting_.empty()) {
            return;
        }
        ScrivenerBridgeProtocol* next = waiting_.front();
        waiting_.pop_front();
        // The next bridge becomes holder at once, not when the posted call runs, so a take() by
        // another bridge in between is queued. If the next bridge is destroyed before then, its
        // destructor releases the turn again and the line moves on.
        holder_ = next;
        // On the next turn of the main queue, outside the releasing bridge's call.
        kit::MainQueue::shared()->post([next, alive = next->aliveToken()] {
            if (alive.lock()) {
                next->beginHandshake();
            }
        });
    }

private:
    // Both members point to bridges they do not own. The destructor's endHandshake() removes a
    // bridge that is queued or holding.
    ScrivenerBridgeProtocol* holder_ = nullptr;
    std::deque<ScrivenerBridgeProtocol*> waiting_;
};

// The wording depends on which names are known. Machine "desk" and user "ann" give: Scrivener on
// "desk" (user "ann"). The user alone gives: Scrivener of user "ann". With neither it is plain
// Scrivener.
std::string ScrivenerLockedText(const std::string& machine, const std::string& user) {
    std::string holder = "Scrivener";
    if (!machine.empty()) {
        holder += " on \"";
        holder += machine;
        holder += "\"";
    }
    if (!user.empty()) {
        holder += machine.empty() ? " of user \"" : " (user \"";
        holder += user;
        holder += machine.empty() ? "\"" : "\")";
    }
    std::string text = "The Scrivener project is locked: its lock file says that it is open in ";
    text += holder;
    text += ", and no Scrivener answered the request to close it. Close the project there and try again. If "
            "Scrivener is no longer running there, open the project in Scrivener and close it again to release "
            "the lock.";
    return text;
}

ScrivenerBridgeProtocol::ScrivenerBridgeProtocol(const PlatformString& path) : path_(path) {}

ScrivenerBridgeProtocol::~ScrivenerBridgeProtocol() {
    // The token goes first, so callbacks already posted find it expired. The derived part is gone
    // by now and can no longer write, so a request still waiting is refused.
    alive_.reset();
    endHandshake();
    if (CompletionHandler completion = takeCompletion()) {
        answerLater(std::move(completion), refusalJson(kScrivenerBusy));
    }
}

// The JSON writer escapes the text, which matters because the lock message contains quotation
// marks.
std::string ScrivenerBridgeProtocol::refusalJson(const std::string& error) {
    Json::Value result(Json::objectValue);
    result["success"] = false;
    result["error"] = error;
    return JsonWriteCompact(result);
}

// The handler runs from the main queue, outside the caller's own call. The posted function holds
// the handler and the text but not the bridge, so it still works after the bridge is destroyed.
void ScrivenerBridgeProtocol::answerLater(CompletionHandler completion, const std::string& text) {
    kit::MainQueue::shared()->post([completion = std::move(completion), text] { completion(ToNSString(text)); });
}

// Moving from the handler does not by itself promise to leave it empty, so it is set to null:
// other methods read an empty handler as "nothing waits".
ScrivenerBridgeProtocol::CompletionHandler ScrivenerBridgeProtocol::takeCompletion() {
    CompletionHandler completion = std::move(pendingCompletionHandler_);
    pendingCompletionHandler_ = nullptr;
    return completion;
}

// The error is written only for a non-zero result code; otherwise the caller's optional stays as
// it was. Callers that pass null go by the returned flag alone.
bool ScrivenerBridgeProtocol::isProjectLocked(std::optional<ScrivenerBridgeError>* error) const {
    ResultInfo result;
    const bool locked = scrivener::isProjectLocked(ToStdString(path_), result);
    if (error != nullptr && result.code != 0) {
        // The string table has no entries of its own: the message is its own translation.
        *error = ScrivenerBridgeError{"OstrelSendral", result.code, result.message, result.message};
    }
    return locked;
}

void ScrivenerBridgeProtocol::post(const char* name) {
    kit::DistributedNotificationCenter::shared()->post(name, ToStdString(path_));
}

void ScrivenerBridgeProtocol::requestScrivenerToCloseProject() { post(kScrivenerCloseProject); }

void ScrivenerBridgeProtocol::requestCanScrivenerCloseProject() {
    // The observer must be in place before the question goes out, or a quick answer would be
    // missed.
    registerForScrivenerNotifications();
    post(kScrivenerCanCloseCheck);
}

void ScrivenerBridgeProtocol::requestScrivenerToLoadProject() { post(kScrivenerLoadProject); }

void ScrivenerBridgeProtocol::requestScrivenerToReloadProject() { post(kScrivenerReloadProject); }

void ScrivenerBridgeProtocol::registerForScrivenerNotifications() {
    unregisterForScrivenerNotifications();  // one observer at a time
    // The center keeps no observer after removal, and the bridge removes its own on the way out.
    observer_ = kit::DistributedNotificationCenter::shared()->addObserver(
        kScrivenerCanCloseResult, [this](const kit::DistributedNotification& notification) {
            notificationEvent(notification);
        });
}

void ScrivenerBridgeProtocol::unregisterForScrivenerNotifications() {
    // Zero stands for no observer, so calling this repeatedly is harmless; endHandshake() relies
    // on that after an answer has already removed it.
    if (observer_ != 0) {
        kit::DistributedNotificationCenter::shared()->removeObserver(observer_);
        observer_ = 0;
    }
}

void ScrivenerBridgeProtocol::updateProjectWithRepresentation(const PlatformString& representation,
                                                              const PlatformString& ignoredIds,
                                                              const PlatformString& narrativeFolderId,
                                                              const PlatformString& changedContentIds,
                                                              CompletionHandler completionHandler) {
    std::optional<ScrivenerBridgeError> error;
    const bool locked = isProjectLocked(&error);
    // A failed lock test refuses the new request before anything is displaced, so an older request
    // that waits keeps its place.
    if (error) {
        completionHandler(ToNSString(refusalJson(error->localizedDescription)));
        return;
    }
    // A newer request replaces the one that waits: that one is answered, and never written later.
    if (CompletionHandler displaced = takeCompletion()) {
        answerLater(std::move(displaced), refusalJson(kScrivenerBusy));
    }
    if (!locked) {
        // Scrivener let go of the project while we asked it to: it wants it back after the write.
        const bool asked = phase_ == Phase::Answering || phase_ == Phase::Unlocking;
        // The handshake ends before the write, so that no late answer or timer acts on a request
        // already dealt with.
        endHandshake();
        updateUnlockedProjectWithRepresentation(ToStdString(representation), ToStdString(ignoredIds),
                                                ToStdString(narrativeFolderId), ToStdString(changedContentIds), asked,
                                                std::move(completionHandler));
        return;
    }
    pendingRepresentationUpdate_ = representation;
    pendingIgnoredIds_ = ignoredIds;
    pendingNarrativeFolderId_ = narrativeFolderId;
    pendingChangedContentIds_ = changedContentIds;
    pendingCompletionHandler_ = std::move(completionHandler);
    // The pending members already hold the new request, so what remains depends on how far the
    // handshake has come. If bridge A is Answering when bridge B gets a locked request, B becomes
    // Queued and starts when A releases the turn; a second request to B merely replaces the stored
    // one.
    switch (phase_) {
        case Phase::Idle:
            phase_ = Phase::Queued;
            if (Turns::instance().take(this)) {
                beginHandshake();
            }
            break;
        case Phase::Answering:  // ask again, for the new request
            beginHandshake();
            break;
        case Phase::Queued:     // its turn will come
        case Phase::Unlocking:  // Scrivener said yes: the new request is written when the lock goes
            break;
    }
}

void ScrivenerBridgeProtocol::beginHandshake() {
    // A turn handed over through the queue can arrive after a later update found the project
    // unlocked and wrote it directly. Then nothing is left to ask for.
    if (!pendingCompletionHandler_) {
        endHandshake();
        return;
    }
    if (!isProjectLocked(nullptr)) {
        // Let go while this request waited for its turn: nothing was asked of Scrivener.
        endHandshake();
        CompletionHandler completion = takeCompletion();
        updateUnlockedProjectWithRepresentation(ToStdString(pendingRepresentationUpdate_),
                                                ToStdString(pendingIgnoredIds_), ToStdString(pendingNarrativeFolderId_),
                                                ToStdString(pendingChangedContentIds_), false, std::move(completion));
        return;
    }
    phase_ = Phase::Answering;
    requestScrivenerToCloseProject();
    requestCanScrivenerCloseProject();
    const std::shared_ptr<kit::MainQueue> queue = kit::MainQueue::shared();
    // Asking again while Answering would otherwise leave the earlier timer running, and it would
    // refuse the new request too soon.
    if (answerTimer_ != 0) {
        queue->cancel(answerTimer_);
    }
    answerTimer_ = queue->postDelayed(timing_.answerTimeout, [this, alive = aliveToken()] {
        if (!alive.lock()) {
            return;
        }
        // This timer has fired, so its number is cleared before endHandshake() looks for timers to
        // cancel.
        answerTimer_ = 0;
        endHandshake();
        if (CompletionHandler completion = takeCompletion()) {
            const scrivener::LockHolder holder = scrivener::lockHolder(ToStdString(path_));
            completion(ToNSString(refusalJson(ScrivenerLockedText(holder.machine, holder.user))));
        }
    });
}

void ScrivenerBridgeProtocol::notificationEvent(const kit::DistributedNotification& notification) {
    // One question takes one answer, so further notifications are not listened for.
    unregisterForScrivenerNotifications();
    if (!pendingCompletionHandler_) {
        kit::Log(std::string(logName()) + ": NotificationEvent fired when we were not expecting it");
        return;
    }
    // The time limit covers the answer alone; left running, it could refuse the request while the
    // lock is still being polled.
    if (answerTimer_ != 0) {
        kit::MainQueue::shared()->cancel(answerTimer_);
        answerTimer_ = 0;
    }
    // The answer must be exactly "YES"; any other text, or none, is a refusal.
    if (notification.object && *notification.object == "YES") {
        phase_ = Phase::Unlocking;
        // Both values are raised to at least 1, which avoids a division by zero and allows at
        // least one repeat. For example, a wait of 1000 with a poll of 300 gives 3 repeats: one
        // check now and up to three more, the last after about 900.
        const auto poll = std::max<std::int64_t>(1, timing_.unlockPoll.count());
        checkUnlocked(static_cast<int>(std::max<std::int64_t>(1, timing_.unlockWait.count() / poll)));
        return;
    }
    endHandshake();
    CompletionHandler completion = takeCompletion();  // the pending texts stay
    completion(ToNSString(refusalJson(kScrivenerBusy)));
}

// Looks for the lock file itself; an empty lock path counts as unlocked. The count falls by one
// with each delay, and at zero a remaining lock ends the wait.
void ScrivenerBridgeProtocol::checkUnlocked(int pollsLeft) {
    unlockTimer_ = 0;
    const std::string lock = scrivener::lockFilePath(ToStdString(path_));
    const bool stillLocked = !lock.empty() && gFileSystemDelegate->fileExists(lock);
    if (stillLocked && pollsLeft > 0) {
        unlockTimer_ = kit::MainQueue::shared()->postDelayed(timing_.unlockPoll,
                                                             [this, pollsLeft, alive = aliveToken()] {
                                                                 if (alive.lock()) {
                                                                     checkUnlocked(pollsLeft - 1);
                                                                 }
                                                             });
        return;
    }
    // Ending first returns the phase to Idle, so a completion that sends a new update starts
    // afresh. The next bridge's handshake is posted and therefore does not start inside this call.
    endHandshake();
    CompletionHandler completion = takeCompletion();
    if (stillLocked) {
        // Scrivener said yes but kept the project: writing now could cross its own save.
        requestScrivenerToLoadProject();
        completion(ToNSString(refusalJson(kScrivenerBusy)));
        return;
    }
    // These texts are copied and their members emptied before the write. Emptying them afterwards
    // could wipe a new request stored while the completion runs.
    const std::string representation = ToStdString(pendingRepresentationUpdate_);
    const std::string ignored = ToStdString(pendingIgnoredIds_);
    const std::string changed = ToStdString(pendingChangedContentIds_);
    pendingRepresentationUpdate_ = std::string();
    pendingIgnoredIds_ = std::string();
    pendingChangedContentIds_ = std::string();
    updateUnlockedProjectWithRepresentation(representation, ignored, ToStdString(pendingNarrativeFolderId_), changed,
                                            true, std::move(completion));
}

// Brings the bridge back to Idle from whichever phase it is in and can be called again without
// effect. The pending request is left alone: the caller must take the completion and answer it or
// pass it on.
void ScrivenerBridgeProtocol::endHandshake() {
    unregisterForScrivenerNotifications();
    const std::shared_ptr<kit::MainQueue> queue = kit::MainQueue::shared();
    for (std::uint64_t* timer : {&answerTimer_, &unlockTimer_}) {
        if (*timer != 0) {
            queue->cancel(*timer);
            *timer = 0;
        }
    }
    // An Idle bridge has no turn to give back. The phase is reset before the release, so the
    // bridge already counts as finished when the turn passes on.
    if (phase_ != Phase::Idle) {
        phase_ = Phase::Idle;
        Turns::instance().release(this);
    }
}
