#pragma once
// The desktop's store for secrets (the keychain of the program's first
// platform): a text kept under a name for this user, out of every file the
// program writes itself. A store that cannot be reached keeps nothing; its
// callers then keep what they hold in memory only. Never log a secret.
//
// The GTK backend (SecretCredentialStore) keeps them with libsecret in the
// user's Secret Service; InMemoryCredentialStore (the headless backend's)
// keeps them in memory.
#include <memory>
#include <optional>
#include <string>

namespace kit {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret kept under name; nothing when none is kept or the store
    // cannot be reached.
    virtual std::optional<std::string> lookup(const std::string& name) = 0;
    // Keeps secret under name, replacing what was there; false when the
    // store could not keep it.
    virtual bool store(const std::string& name, const std::string& secret) = 0;
    // False only when the store could not be reached; removing nothing succeeds.
    virtual bool remove(const std::string& name) = 0;

    static std::shared_ptr<CredentialStore> shared();
    static std::shared_ptr<CredentialStore> install(std::shared_ptr<CredentialStore> store);
};

}  // namespace kit
