#pragma once
// The running sessions by request identifier. Callers store and cancel from
// their own threads while the transfer threads look entries up and clear
// them, so one lock guards the table.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Services/OVBRGUrlSession.h"

class OVBRGDownloadSessionList {
public:
    // Replaces any earlier entry under the identifier.
    void storeUrlSession(std::shared_ptr<OVBRGUrlSession> session, const std::string& requestId);
    // True when an entry was there and is now gone, so that a caller that
    // finishes a request learns in one step whether it was cancelled meanwhile.
    bool clearUrlSession(const std::string& requestId);
    bool hasUrlSession(const std::string& requestId) const;
    // Removes the entry, then cancels its session; nothing when there is none.
    void cancelUrlSession(const std::string& requestId);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<OVBRGUrlSession>> sessionList_;
};
