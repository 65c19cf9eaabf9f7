#pragma once
// The Scrivener bridge for editors below version 3.2.0: the legacy
// representation ("documentTree"), the same lock test and handshake, and no
// watch and no change test.
#include "Bridges/ScrivenerBridgeProtocol.h"

class LegacyScrivenerBridge : public ScrivenerBridgeProtocol {
public:
    // initWithPath:
    explicit LegacyScrivenerBridge(const PlatformString& path);

    PlatformString readProject() override;

protected:
    void updateUnlockedProjectWithRepresentation(const std::string& representation, const std::string& ignoredIds,
                                                 const std::string& narrativeFolderId,
                                                 const std::string& changedContentIds, bool shouldReload,
                                                 CompletionHandler completion) override;
    const char* logName() const override { return "LegacyScrivenerBridge"; }
};
