#pragma once
// The platform's secure store for secrets of the core (the Ulysses access
// token), by name. Secrets never go to the preference store or the log. One
// instance lives for the whole process behind gCredentialDelegate.
#include <optional>
#include <string>

class OVCredentialDelegate {
public:
    virtual ~OVCredentialDelegate();

    // The secret kept under name; nothing when none is kept or the store
    // cannot be reached.
    virtual std::optional<std::string> ReadSecret(const std::string& name) = 0;
    // False when the store could not keep it.
    virtual bool WriteSecret(const std::string& name, const std::string& secret) = 0;
    virtual bool RemoveSecret(const std::string& name) = 0;
};

// Set before main by the platform layer; never reset.
extern OVCredentialDelegate* gCredentialDelegate;
