#pragma once
// The document window's road to the maker's server: the product news and the
// file-created analytics post. Static methods only.
#include "Foundation/PlatformText.h"

class ServerBridge {
public:
    ServerBridge() = delete;

    // The answer arrives as "SHOW_WEBSITE_UPDATES_NOTIFICATION".
    static void initiateRetrieveWebsiteUpdates();
    // None (no "analyticsUserId" stored yet) sends an empty id.
    static void sendFileCreatedAnalytics(const PlatformString& analyticsUserId);
};
