#pragma once
// The core's secure store over the kit's credential store, looked up on every
// call so that the backend installed at start-up (or by a test) serves.
#include "Platform/OVCredentialDelegate.h"

class OVBRGCredentialDelegate : public OVCredentialDelegate {
public:
    std::optional<std::string> ReadSecret(const std::string& name) override;
    bool WriteSecret(const std::string& name, const std::string& secret) override;
    bool RemoveSecret(const std::string& name) override;
};
