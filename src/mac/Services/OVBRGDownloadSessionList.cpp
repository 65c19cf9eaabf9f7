/*
 * Keeps sessions in a map under one mutex. Clearing and cancelling each remove the entry in a
 * single locked step, so when both race for a request only one of them gets it.
 */
#include "Services/OVBRGDownloadSessionList.h"

#include <utility>

void OVBRGDownloadSessionList::storeUrlSession(std::shared_ptr<OVBRGUrlSession> session,
                                               const std::string& requestId) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessionList_[requestId] = std::move(session);
}

bool OVBRGDownloadSessionList::clearUrlSession(const std::string& requestId) {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionList_.erase(requestId) > 0;
}

bool OVBRGDownloadSessionList::hasUrlSession(const std::string& requestId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionList_.count(requestId) > 0;
}

void OVBRGDownloadSessionList::cancelUrlSession(const std::string& requestId) {
    std::shared_ptr<OVBRGUrlSession> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = sessionList_.find(requestId);
        if (found == sessionList_.end()) return;
        // Moved out before the erase, so the session outlives its entry and can still be cancelled
        // once the lock is released.
        session = std::move(found->second);
        sessionList_.erase(found);
    }
    // Outside the lock: the wake-up takes the session's own lock.
    if (session) session->invalidateAndCancel();
}
