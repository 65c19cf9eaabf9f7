#pragma once
// The credential store on the user's Secret Service, through libsecret. Each
// secret is one item of the default collection, found by the program's schema
// and its name. Calls wait for the service; without one they fail, and
// callers keep their secrets in memory.
#include <optional>
#include <string>

#include "kit/CredentialStore.h"

namespace kit {

class SecretCredentialStore : public CredentialStore {
public:
    std::optional<std::string> lookup(const std::string& name) override;
    bool store(const std::string& name, const std::string& secret) override;
    bool remove(const std::string& name) override;
};

}  // namespace kit
