/*
 * Hands the window's two server requests to free functions of the update code, turning the user id
 * into a std::string.
 */
#include "Bridges/ServerBridge.h"

#include "Update/AccountServerRequests.h"

void ServerBridge::initiateRetrieveWebsiteUpdates() { RetrieveWebsiteUpdates(); }

void ServerBridge::sendFileCreatedAnalytics(const PlatformString& analyticsUserId) {
    SendFileCreatedAnalytics(ToStdString(analyticsUserId));
}
