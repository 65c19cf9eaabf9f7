/*
 * Sends signed posts to the account server and plain fetches to the web site, and turns the status
 * of each reply into a text for the caller. Settings are asked afresh from a replaceable source,
 * so a new source counts from the next call on. Both kinds of request check their URL first and go
 * out through SendWithUserAgent, whose callback gets the body and an error text that is empty for
 * status 200. A false result means that nothing was sent and the callback will not run.
 */
#include "Update/AccountServerRequests.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

#include <json/json.h>
#include <sodium.h>

#include "Platform/OVNotificationDelegate.h"
#include "Update/OVHttpManager.h"
#include "Update/ServiceUrls.h"
#include "Update/SodiumInit.h"
#include "Update/UpdateNotificationNames.h"
#include "Util/Base64.h"

const char kUserAgent[] = "OstrelSendral/3.0";
const char kSignatureHeader[] = "x-ostrel-signature";
const char kMaintenanceText[] = "Our server is currently undergoing maintenance. Please try again later.";

namespace {

std::mutex& SourceMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Never destroyed: request threads may still ask while the process exits.
AccountServerSettingsSource& Source() {
    static auto* source = new AccountServerSettingsSource();
    return *source;
}

// Wipes a copy of the settings' key text when it goes.
struct SettingsCopy {
    AccountServerSettings settings = CurrentAccountServerSettings();
    // An ordinary clearing of memory about to be freed may be optimised away; sodium_memzero is
    // made not to be.
    ~SettingsCopy() { sodium_memzero(settings.requestSigningKey.data(), settings.requestSigningKey.size()); }
};

bool IsUnreservedByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void SendWithUserAgent(OVHttpRequest request, std::function<std::string(int)> errorFor, ServerReplyCallback callback) {
    request.headers["User-Agent"] = kUserAgent;
    gHttpManager->Send(
        request, [errorFor = std::move(errorFor), callback = std::move(callback)](const OVHttpResponse& response) {
            if (callback) callback(response.body, errorFor(response.statusCode));
        });
}

}  // namespace

AccountServerSettingsSource SetAccountServerSettingsSource(AccountServerSettingsSource source) {
    std::lock_guard<std::mutex> lock(SourceMutex());
    // The swap leaves the previous source in the parameter, so the caller gets it back and can
    // restore it later.
    std::swap(Source(), source);
    return source;
}

AccountServerSettings CurrentAccountServerSettings() {
    AccountServerSettingsSource source;
    {
        std::lock_guard<std::mutex> lock(SourceMutex());
        // Copied under the lock but called after it is released: a source that itself called into
        // these settings functions would otherwise lock the same mutex twice. With no source set,
        // the settings are default ones.
        source = Source();
    }
    return source ? source() : AccountServerSettings{};
}

bool IsAccountServerConfigured() {
    const SettingsCopy copy;
    return IsAllowedServiceUrl(copy.settings.accountServerUrl, copy.settings.allowLoopbackHttp);
}

std::string CommunicationErrorText(int statusCode) {
    return "We're having trouble communicating with our server. Check your internet connection, or try this again "
           "later. (Error code " +
           std::to_string(statusCode) + ")";
}

std::string SignRequestBody(const std::string& body) {
    // An empty result means that there is no signature, here as after any failed step below.
    if (!EnsureSodiumInitialised()) return {};
    const SettingsCopy copy;
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string header;
    // Each step feeds the next: the key text decodes to the seed, the seed gives the key pair, and
    // the secret key signs the body. The first failure skips the rest and leaves header empty.
    if (Base64DecodeExact(copy.settings.requestSigningKey, seed.data(), seed.size()) &&
        crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data()) == 0 &&
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(body.data()),
                             body.size(), secretKey.data()) == 0) {
        header = Base64EncodeBytes(signature.data(), signature.size());
    }
    // Reached after success and failure alike, so neither secret stays on the stack; the public
    // key and the signature need no wiping.
    sodium_memzero(seed.data(), seed.size());
    sodium_memzero(secretKey.data(), secretKey.size());
    return header;
}

bool PostToServer(const std::string& path, const std::string& body, ServerReplyCallback callback) {
    const SettingsCopy copy;
    if (!IsAllowedServiceUrl(copy.settings.accountServerUrl, copy.settings.allowLoopbackHttp)) return false;
    OVHttpRequest request;
    // Joined without a separator, so path brings its own leading slash.
    request.url = copy.settings.accountServerUrl + path;
    request.method = "POST";
    // The signature covers the exact bytes of body, so any change to the body has to come before
    // this line.
    request.headers[kSignatureHeader] = SignRequestBody(body);
    request.headers["Content-Length"] = std::to_string(body.size());
    request.body = body;
    SendWithUserAgent(
        std::move(request),
        [](int status) {
            // No other status counts as success: 204 gives the general text with "(Error code
            // 204)", and 503 the maintenance text.
            if (status == 200) return std::string();
            return status == 503 ? std::string(kMaintenanceText) : CommunicationErrorText(status);
        },
        std::move(callback));
    return true;
}

bool GetFromWebsite(const std::string& url, ServerReplyCallback callback) {
    if (!IsAllowedServiceUrl(url, CurrentAccountServerSettings().allowLoopbackHttp)) return false;
    OVHttpRequest request;
    request.url = url;
    SendWithUserAgent(
        std::move(request), [](int status) { return status == 200 ? std::string() : CommunicationErrorText(status); },
        std::move(callback));
    return true;
}

void RetrieveWebsiteUpdates() {
    // The error text is ignored: after a failed fetch the page still gets a notification, with
    // whatever body came back.
    auto answer = [](const std::string& body, const std::string&) {
        Json::Value payload(Json::objectValue);
        payload["response"] = body;
        gNotificationDelegate->PostNotification(kShowWebsiteUpdatesNotification, payload);
    };
    const std::string base = CurrentAccountServerSettings().webSiteUrl;
    // Without a usable web site the answer is an empty feed, so the page never waits.
    if (base.empty() || !GetFromWebsite(base + "/tag/product-updates/rss/", answer)) answer({}, {});
}

std::string FormValueForAnalyticsId(const std::string& analyticsUserId) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string value;
    // The loop variable is unsigned so that both shifts and masks give 0 to 15. A space becomes
    // "%20", and the two UTF-8 bytes C3 A4 become "%C3%A4".
    for (unsigned char c : analyticsUserId) {
        if (IsUnreservedByte(c)) {
            value += static_cast<char>(c);
        } else {
            value += '%';
            value += kHex[c >> 4];
            value += kHex[c & 0x0f];
        }
    }
    return value;
}

void SendFileCreatedAnalytics(const std::string& analyticsUserId) {
    // The result and the reply are both ignored, so without a usable account server the call
    // quietly does nothing.
    PostToServer("/user/sendFileCreatedAnalytics", "analyticsUserId=" + FormValueForAnalyticsId(analyticsUserId),
                 [](const std::string&, const std::string&) {});
}
