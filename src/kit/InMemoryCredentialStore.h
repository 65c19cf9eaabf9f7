#pragma once
// Secrets in memory only, for a process without a desktop store (tests).
// A test can make it unreachable to see how callers cope.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "kit/CredentialStore.h"

namespace kit {

class InMemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> lookup(const std::string& name) override;
    bool store(const std::string& name, const std::string& secret) override;
    bool remove(const std::string& name) override;

    void setReachable(bool reachable);

private:
    std::mutex mutex_;
    std::map<std::string, std::string> secrets_;
    bool reachable_ = true;
};

}  // namespace kit
