/*
 * Passes each read, write and removal of a secret straight to the shared credential store and
 * returns its answer unchanged, keeping no copy here.
 */
#include "Services/OVBRGCredentialDelegate.h"

#include "kit/CredentialStore.h"

std::optional<std::string> OVBRGCredentialDelegate::ReadSecret(const std::string& name) {
    return kit::CredentialStore::shared()->lookup(name);
}

bool OVBRGCredentialDelegate::WriteSecret(const std::string& name, const std::string& secret) {
    return kit::CredentialStore::shared()->store(name, secret);
}

bool OVBRGCredentialDelegate::RemoveSecret(const std::string& name) {
    return kit::CredentialStore::shared()->remove(name);
}
