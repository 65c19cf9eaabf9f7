/*
 * Keeps secrets in a map under one mutex, which also guards the reachable flag. While unreachable,
 * each operation fails but the stored secrets remain and are found again afterwards.
 */
#include "kit/InMemoryCredentialStore.h"

namespace kit {

std::optional<std::string> InMemoryCredentialStore::lookup(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = secrets_.find(name);
    // Callers can't tell an unreachable store from a missing name.
    if (!reachable_ || found == secrets_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool InMemoryCredentialStore::store(const std::string& name, const std::string& secret) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reachable_) {
        return false;
    }
    secrets_[name] = secret;
    return true;
}

bool InMemoryCredentialStore::remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reachable_) {
        return false;
    }
    // Removing an unknown name also counts as success.
    secrets_.erase(name);
    return true;
}

void InMemoryCredentialStore::setReachable(bool reachable) {
    std::lock_guard<std::mutex> lock(mutex_);
    reachable_ = reachable;
}

}  // namespace kit
