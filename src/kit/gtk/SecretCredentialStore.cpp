/*
 * Keeps, reads and removes named secrets through libsecret's blocking calls. Each method first
 * checks that its texts can pass as C strings, then calls the service with the shared schema and
 * the name attribute, and hands a possible error to Report, which logs and frees it.
 */
#include "kit/gtk/SecretCredentialStore.h"

#include <libsecret/secret.h>

#include "kit/Log.h"

namespace kit {

namespace {

const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        // Zeroing the struct leaves a null name after the one attribute, which ends the list for
        // libsecret.
        SecretSchema made{};
        made.name = "com.tindlewick.OstrelSendral.Secret";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = "name";
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return &schema;
}

// Logs what went wrong (never the secret) and frees the error.
void Report(const char* what, const std::string& name, GError* error) {
    if (error != nullptr) {
        Log(std::string("CredentialStore: could not ") + what + " " + name + ": " + error->message);
        g_error_free(error);
    }
}

// The service gets C strings, which end at the first NUL: without this check the name "a\0b" would
// reach the entry of "a". Empty text passes.
bool IsText(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) &&
           text.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::string> SecretCredentialStore::lookup(const std::string& name) {
    if (!IsText(name)) {
        return std::nullopt;
    }
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
    Report("read", name, error);
    // Null without an error means that no such item exists; callers see both cases as no value.
    if (secret == nullptr) {
        return std::nullopt;
    }
    std::string found(secret);
    secret_password_free(secret);
    return found;
}

bool SecretCredentialStore::store(const std::string& name, const std::string& secret) {
    if (!IsText(name) || !IsText(secret)) {
        return false;
    }
    GError* error = nullptr;
    const std::string label = "Ostrel Sendral: " + name;
    const gboolean kept = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     secret.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
    Report("keep", name, error);
    return kept != FALSE;
}

bool SecretCredentialStore::remove(const std::string& name) {
    if (!IsText(name)) {
        return true;  // nothing can be kept under such a name
    }
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
    // Success is judged by the error, since the call also returns FALSE when nothing matched. It
    // is read here because Report frees the error.
    const bool reached = error == nullptr;
    Report("remove", name, error);
    return reached;
}

}  // namespace kit
