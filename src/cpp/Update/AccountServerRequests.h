#pragma once
// Requests to the maker: signed form POSTs to the account server, plain GETs
// of the web site, the product news feed and the file-created analytics
// post. All go through gHttpManager; replies arrive on its threads.
//
// The addresses and the signing key are the deployment's: the shell installs
// a source that reads them when a request is made, and no request goes to an
// address that is not https (http only to 127.0.0.1 under the test switch).
#include <functional>
#include <string>

struct AccountServerSettings {
    // Scheme and host, no trailing slash; "" when not configured.
    std::string accountServerUrl;
    std::string webSiteUrl;
    // The 32-byte Ed25519 seed as 44 characters of standard Base64.
    std::string requestSigningKey;
    // Test-only: lets http reach 127.0.0.1.
    bool allowLoopbackHttp = false;
};

using AccountServerSettingsSource = std::function<AccountServerSettings()>;

// The shell installs its source at start-up, tests their own; without one
// nothing is configured. Answers the source it replaces.
AccountServerSettingsSource SetAccountServerSettingsSource(AccountServerSettingsSource source);
AccountServerSettings CurrentAccountServerSettings();
// Whether the account server's base address is set and allowed.
bool IsAccountServerConfigured();

// The body text of the reply and an error text, empty exactly for status 200.
using ServerReplyCallback = std::function<void(const std::string& body, const std::string& errorText)>;

extern const char kUserAgent[];
extern const char kSignatureHeader[];
extern const char kMaintenanceText[];
// The communication error text for a status code: "... (Error code 404)".
std::string CommunicationErrorText(int statusCode);

// Each answers whether the request went out; without a usable address none
// does and the callback is never called. Otherwise the callback runs once,
// later, on the HTTP client's thread, never inside the call.
bool PostToServer(const std::string& path, const std::string& body, ServerReplyCallback callback);
// Base64 of the Ed25519 signature of the body's bytes; "" when the key is
// missing or does not decode to 32 bytes.
std::string SignRequestBody(const std::string& body);
bool GetFromWebsite(const std::string& url, ServerReplyCallback callback);
// Posts "SHOW_WEBSITE_UPDATES_NOTIFICATION" with {"response": body} once per
// call, whatever became of the request.
void RetrieveWebsiteUpdates();
void SendFileCreatedAnalytics(const std::string& analyticsUserId);

// The id as a form value: unchanged when it holds only A-Z a-z 0-9 - . _ ~,
// else with every other byte percent-encoded.
std::string FormValueForAnalyticsId(const std::string& analyticsUserId);
