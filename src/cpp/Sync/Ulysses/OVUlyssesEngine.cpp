// Commands, authorisation, the task queue's pump and progress.
#include "Sync/Ulysses/OVUlyssesEngine.h"

#include <algorithm>
#include <charconv>

#include "Platform/OVCredentialDelegate.h"
#include "Platform/OVUserPreferenceDelegate.h"
#include "Util/JsonUtils.h"
#include "Util/Log.h"

const char* const OVUlyssesEngine::kTokenName = "UlyssesAuthorizationToken";
const char* const OVUlyssesEngine::kAppName = "Ostrel Sendral 3";

// A null element stays as an empty text while arrays and objects are left out, so positions can
// shift: ["a", null, {}, 3] gives "a", "", "3".
std::vector<std::string> JsonArrayToStrings(const Json::Value& array) {
    std::vector<std::string> texts;
    if (!array.isArray()) {
        return texts;
    }
    texts.reserve(array.size());
    for (const Json::Value& element : array) {
        if (std::optional<std::string> text = OVUlyssesEngine::TextOf(element)) {
            texts.push_back(std::move(*text));
        }
    }
    return texts;
}

std::optional<std::string> OVUlyssesEngine::TextOf(const Json::Value& value) {
    if (value.isString()) {
        return value.asString();
    }
    if (value.isNull()) {
        return std::string();
    }
    if (value.isArray() || value.isObject()) {
        return std::nullopt;
    }
    std::string text = JsonWriteCompact(value);
    // A line end from the JSON writer would make the number 3 differ from the string "3".
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

const Json::Value& OVUlyssesEngine::MemberOf(const Json::Value& value, std::string_view key) {
    // Static, so that the reference returned for a missing member stays valid after the call.
    static const Json::Value null;
    const Json::Value* member = JsonFind(value, key);
    return member == nullptr ? null : *member;
}

std::string OVUlyssesEngine::PropertyTaskKey(const std::string& itemId, const std::string& propertyName) {
    // Other tasks' keys are their item identifiers; a leading NUL and the
    // identifier's length keep (item, property) pairs apart from those and
    // from one another.
    std::string key(1, '\0');
    // The length shows where the identifier ends: ("ab", "c") gives 2:abc and ("a", "bc") gives
    // 1:abc after the NUL, though both pairs join to the same text.
    key.append(std::to_string(itemId.size())).append(1, ':').append(itemId).append(propertyName);
    return key;
}

OVUlyssesEngine::OVUlyssesEngine(OVUlyssesAuthorization& authorization, bool progressInBuckets,
                                 bool writesDebugCopies)
    : auth_(authorization), progressInBuckets_(progressInBuckets), writesDebugCopies_(writesDebugCopies) {
    taskQueue.SetProgressCallback([this](std::int32_t level, std::int32_t processed, std::int32_t added) {
        OnQueueProgress(level, processed, added);
    });
    // The token is shared by the engines of one class, so the stores are read only while none is
    // known. A stored token counts as granted without asking Ulysses; error 4 on a later command
    // corrects that through ReAuthorize.
    if (auth_.accessToken.empty()) {
        auth_.accessToken = LoadStoredToken();
        if (!auth_.accessToken.empty()) {
            auth_.authorizationGranted = true;
        }
    }
    // This request goes out directly, not as a task. Its identifier is then in flight, so queued
    // tasks wait for the answer.
    if (auth_.apiVersion <= 1) {
        RequestVersion();
    }
}

OVUlyssesEngine::~OVUlyssesEngine() {
    // Answers that come later must find no handler bound to this engine.
    for (const std::string& id : inFlightRequestIds) {
        if (gXCallbackUrlDelegate != nullptr) {
            gXCallbackUrlDelegate->CancelRequest(id);
        }
        // The flag is shared with other engines, and this request will get no answer now. Left
        // set, it would keep EnsureAuthorised in those engines from ever asking.
        if (id == authorizeRequestId_) {
            auth_.authorizationRequested = false;
        }
    }
}

// --- the token at rest ----------------------------------------------------------

std::string OVUlyssesEngine::LoadStoredToken() {
    // The credential store comes first; an empty secret there counts as none, and the preferences
    // are tried next.
    if (gCredentialDelegate != nullptr) {
        if (std::optional<std::string> token = gCredentialDelegate->ReadSecret(kTokenName); token && !token->empty()) {
            return *token;
        }
    }
    // A token that an older version kept among the preferences moves into the
    // credential store; it stays where it is only when the store cannot take it.
    if (gUserPreferenceDelegate == nullptr || !gUserPreferenceDelegate->HasValue(kTokenName)) {
        return {};
    }
    const std::string token = gUserPreferenceDelegate->GetString(kTokenName);
    if (token.empty()) {
        return {};
    }
    if (gCredentialDelegate != nullptr && gCredentialDelegate->WriteSecret(kTokenName, token)) {
        gUserPreferenceDelegate->RemoveValue(kTokenName);
    }
    return token;
}

void OVUlyssesEngine::StoreToken(const std::string& token) {
    if (gCredentialDelegate == nullptr || !gCredentialDelegate->WriteSecret(kTokenName, token)) {
        CoreLog("Ulysses: the access token is kept for this session only");
    }
}

// --- commands ------------------------------------------------------------------------

void OVUlyssesEngine::SendCommand(const std::string& action, Params params, OVUlyssesCommandCallback callback) {
    const bool authorize = action == "authorize";
    if (!authorize) {
        params.emplace_back("access-token", auth_.accessToken);
    }
    params.emplace_back("silent-mode", "YES");
    // Without a delegate nothing is sent: the callback is not called, and no identifier is
    // recorded that would hold up the queue.
    if (gXCallbackUrlDelegate == nullptr) {
        return;
    }
    const std::string id = gXCallbackUrlDelegate->SendRequest(
        auth_.urlScheme, action, params,
        [this, alive = std::weak_ptr<int>(alive_), action, callback = std::move(callback)](
            const std::string& requestId, bool success, const OVXCallbackParameters& parameters) {
            // The raw this pointer may be used only while the engine lives, which the weak pointer
            // tells.
            if (!alive.expired()) {
                OnCommandResponse(action, callback, requestId, success, parameters);
            }
        },
        authorize ? OVXCallbackUrlDelegate::kLongRequestTimeout : OVXCallbackUrlDelegate::kRequestTimeout);
    // While this list has an entry, ProcessQueue starts no task and finishes no read or update.
    inFlightRequestIds.push_back(id);
    if (authorize) {
        authorizeRequestId_ = id;
    }
}

void OVUlyssesEngine::OnCommandResponse(const std::string& /*action*/, const OVUlyssesCommandCallback& callback,
                                        const std::string& requestId, bool success,
                                        const OVXCallbackParameters& parameters) {
    // Taken as a local, because the callback may free the engine and alive_ with it.
    const std::weak_ptr<int> alive = alive_;
    // The callback runs while its request still counts as in flight. Tasks that it adds are
    // therefore only queued, and a read or update cannot finish halfway through it; the
    // ProcessQueue call at the end goes on with them.
    if (callback) {
        callback(success, parameters);
    }
    if (alive.expired()) {
        return;
    }
    if (const auto found = std::find(inFlightRequestIds.begin(), inFlightRequestIds.end(), requestId);
        found != inFlightRequestIds.end()) {
        inFlightRequestIds.erase(found);
    }
    if (requestId == authorizeRequestId_) {
        authorizeRequestId_.clear();
    }
    ProcessQueue();
}

void OVUlyssesEngine::ReportCallbackError(const OVXCallbackParameters& parameters) {
    const auto code = parameters.find("errorCode");
    const auto message = parameters.find("errorMessage");
    const std::string codeText = code == parameters.end() ? std::string() : code->second;
    CoreLog("Ulysses: X-callback error: " + codeText + " (" +
            (message == parameters.end() ? std::string() : message->second) + ")");
    // Error 4 means that the token was not accepted, so a new one is requested. Other codes are
    // only logged.
    if (codeText == "4") {
        ReAuthorize();
    }
}

void OVUlyssesEngine::OnChangeResponse(const std::string& action, const std::string& itemId, bool success,
                                       const OVXCallbackParameters& parameters) {
    if (success) {
        return;
    }
    const auto code = parameters.find("errorCode");
    const auto message = parameters.find("errorMessage");
    // Builds one sentence and leaves out what the answer lacks, for example: Ulysses refused
    // "move" for X: Not found (error 2). The refusal is collected and does not stop the commands
    // still queued.
    std::string failure = "Ulysses refused \"";
    failure.append(action).append("\" for ").append(itemId);
    if (message != parameters.end() && !message->second.empty()) {
        failure.append(": ").append(message->second);
    }
    if (code != parameters.end() && !code->second.empty()) {
        failure.append(" (error ").append(code->second).append(")");
    }
    failure.append(".");
    updateFailures_.push_back(std::move(failure));
}

// --- authorisation -------------------------------------------------------------------

bool OVUlyssesEngine::EnsureAuthorised() {
    // The task has the lowest level, so it runs before any other that waits. If a command is in
    // flight, both flags stay false until it runs, and a second call is then dropped by the queue
    // as a duplicate.
    if (!auth_.authorizationRequested && !auth_.authorizationGranted) {
        AddTask(kUlyssesLevelAuthorize, "authorize", [this] { RequestAuthorization(); });
    }
    return auth_.authorizationGranted;
}

void OVUlyssesEngine::RequestAuthorization() {
    SendCommand("authorize", {{"appname", kAppName}},
                [this](bool success, const OVXCallbackParameters& parameters) {
                    OnAuthorizeResponse(success, parameters);
                });
    // Shared by the engines of one class, so that a second window does not ask the user too. It
    // stays set after a grant, until ReAuthorize clears it.
    auth_.authorizationRequested = true;
    // A copy: a callback may register or unregister bridges.
    const auto callbacks = auth_.authRequestCallbacks;
    for (const auto& [key, callback] : callbacks) {
        if (callback) {
            callback();
        }
    }
}

void OVUlyssesEngine::OnAuthorizeResponse(bool success, const OVXCallbackParameters& parameters) {
    const auto token = parameters.find("access-token");
    // An answer without a usable token grants nothing, and the next read asks again.
    if (!success || token == parameters.end() || token->second.empty()) {
        auth_.authorizationRequested = false;
        DropQueuedCommands();
        return;
    }
    // Token and flag are set before the callbacks run, so that whatever they start finds access
    // granted.
    auth_.accessToken = token->second;
    auth_.authorizationGranted = true;
    const auto callbacks = auth_.authReceivedCallbacks;
    for (const auto& [key, callback] : callbacks) {
        if (callback) {
            callback();
        }
    }
    StoreToken(auth_.accessToken);
}

void OVUlyssesEngine::DropQueuedCommands() {
    // Sent without a token they would only meet error 4 and ask the user
    // again at once; the read or update they belong to ends with an error.
    if (auth_.authorizationGranted || !taskQueue.HasPendingTasks()) {
        return;  // another window's request brought a token meanwhile, or nothing waits
    }
    CoreLog("Ulysses: authorization was not granted; the queued commands are dropped");
    taskQueue.RemoveAllTasks();
    taskQueue.ResetCounters();
    // The running flags stay set on purpose. OnCommandResponse calls ProcessQueue next, which
    // finds the queue empty and finishes the read or update with this reason recorded.
    if (manuscriptReadRunning || updateRunning) {
        readFailure_ = "Ulysses did not grant access to its library.";
    }
}

void OVUlyssesEngine::ReAuthorize() {
    // Unlike EnsureAuthorised, this asks even though access was granted before. When it is called
    // from a command's callback, the task waits until that callback has returned, then runs ahead
    // of the other queued tasks. The command that failed is not sent again here.
    auth_.authorizationGranted = false;
    auth_.authorizationRequested = false;
    auth_.accessToken.clear();
    AddTask(kUlyssesLevelAuthorize, "authorize", [this] { RequestAuthorization(); });
}

void OVUlyssesEngine::RequestVersion() {
    // A failed or unreadable answer leaves -1, and the next engine to be constructed asks again.
    auth_.apiVersion = -1;
    SendCommand("get-version", {}, [this](bool success, const OVXCallbackParameters& parameters) {
        OnVersionResponse(success, parameters);
    });
}

void OVUlyssesEngine::OnVersionResponse(bool success, const OVXCallbackParameters& parameters) {
    const auto version = parameters.find("apiVersion");
    if (!success || version == parameters.end()) {
        return;
    }
    std::int32_t value = 0;
    const std::string& text = version->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number that fits: "3" is taken, while "3.1", "3 " and an empty
    // text leave apiVersion as it was.
    if (error == std::errc() && end == text.data() + text.size()) {
        auth_.apiVersion = value;
    }
}

// --- the queue -------------------------------------------------------------------------

bool OVUlyssesEngine::CallOut(const TextHandler& handler, const std::string& text) {
    // The handler must be set, since calling an empty std::function throws. The weak pointer is
    // local because the call may free the engine.
    const std::weak_ptr<int> alive = alive_;
    const TextHandler copy = handler;  // the handler may replace or clear itself
    copy(text);
    return !alive.expired();
}

void OVUlyssesEngine::ResetCountersWhenIdle() {
    // Waiting tasks are already in the added count. Were it reset with two of them left, two would
    // end up processed out of none added.
    if (!taskQueue.HasPendingTasks()) {
        taskQueue.ResetCounters();
    }
}

bool OVUlyssesEngine::AddTask(std::int32_t level, const std::string& itemId, std::function<void()> run,
                              std::string key) {
    taskQueue.AddTaskToQueue(level, {itemId, std::move(run), std::move(key)});
    // The result tells whether some task was started, not whether this one was accepted; a
    // rejected duplicate still pumps the queue. The task may run before AddTask returns, so
    // whatever it reads must be set beforehand.
    return ProcessQueue();
}

bool OVUlyssesEngine::ProcessQueue() {
    // One command's answer must arrive before the next task starts, and a task that adds tasks
    // must not start them from inside itself.
    if (!inFlightRequestIds.empty() || taskQueue.IsBusy()) {
        return false;
    }
    if (taskQueue.HasPendingTasks()) {
        // One call can run several tasks: the progress callback calls ProcessQueue again, until a
        // command is in flight or the queue is empty. A progress handler may free the engine on
        // the way, so no member is touched afterwards.
        taskQueue.ProcessNextTask();
        return true;
    }
    if (updateRunning) {
        // Cleared before finishing, so that a nested ProcessQueue call cannot finish the same
        // update twice. The return keeps a pending read from being finished in the same call.
        updateRunning = false;
        FinishProjectUpdate();
        return false;
    }
    if (manuscriptReadRunning) {
        manuscriptReadRunning = false;
        FinishManuscriptTreeUpdate();
    }
    return false;
}

void OVUlyssesEngine::OnQueueProgress(std::int32_t level, std::int32_t processed, std::int32_t added) {
    const std::weak_ptr<int> alive = alive_;
    if (progressHandler) {
        const std::int32_t inFlight = static_cast<std::int32_t>(inFlightRequestIds.size());
        // A task whose command has no answer yet is not done. With 5 processed, 1 in flight and 8
        // added, 4 are done and the fraction is 0.5.
        const std::int32_t done = processed - inFlight;
        const double fraction = added >= 1 ? static_cast<double>(done) / static_cast<double>(added) : 1.0;
        const std::string label = UlyssesLevelLabel(level);
        const ProgressHandler handler = progressHandler;
        if (!progressInBuckets_) {
            handler(label, fraction);
        } else {
            // Buckets are two percent wide, so 100 of 200 and 101 of 200 both fall in bucket 25
            // and the second is not reported. Nothing done and everything done are reported
            // whatever the bucket.
            const std::int32_t bucket = static_cast<std::int32_t>(fraction * 100.0) / progressBucketWidth;
            if (processed == inFlight || done == added || bucket != lastProgressBucket) {
                // Stored before the call, since the handler may free the engine.
                lastProgressBucket = bucket;
                handler(label, fraction);
            }
        }
    }
    // Tasks that send no command get no answer to pump the queue, so the next task is started from
    // here.
    if (!alive.expired()) {
        ProcessQueue();
    }
}
