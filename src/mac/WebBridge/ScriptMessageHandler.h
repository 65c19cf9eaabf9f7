#pragma once
// The native end of the message exchange with the page of one web view.
// Messages arrive as script messages posted to "nativeCommsBroadcast" or, from
// the local data server, through handleMessageFromJavascriptApp; both reach
// one dispatcher, which calls the document window through its delegate.
// Messages go back as one evaluated window.nativeCommsReceiver statement.
//
// Main thread only. Hold it in a shared_ptr: replies that are gathered on other
// threads find their way back to it through a weak reference.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

#include "WebBridge/DataServerDelegate.h"
#include "WebBridge/ScriptMessageHandlerDelegate.h"
#include "kit/WebView.h"

// The page's tutorial records in the user defaults, and the notification
// posted when the list of completed steps grows.
inline constexpr std::string_view kCompletedTutorialStepsKey = "completedTutorialSteps";
inline constexpr std::string_view kTutorialSilencedKey = "tutorialSilenced";
inline constexpr std::string_view kCompletedTutorialStepsChangedNotification = "COMPLETED_TUTORIAL_STEPS_CHANGED";

class ScriptMessageHandler : public DataServerDelegate,
                             public std::enable_shared_from_this<ScriptMessageHandler> {
public:
    // Registers the script-message handler with the web view; keeps both
    // arguments as weak references.
    ScriptMessageHandler(const std::shared_ptr<kit::WebView>& webView,
                         std::weak_ptr<ScriptMessageHandlerDelegate> delegate);
    ~ScriptMessageHandler() override;

    ScriptMessageHandler(const ScriptMessageHandler&) = delete;
    ScriptMessageHandler& operator=(const ScriptMessageHandler&) = delete;

    // Unregisters from the web view and forgets it; later sends do nothing.
    // The delegate stays, so data-server messages still reach the window.
    void cleanup();

    // A script message as the web view delivers it (JSON text).
    void userContentController(const std::string& messageJson);
    // Dispatches one incoming message by its "msg" member.
    void handleMessageFromJavascriptApp(const Json::Value& message) override;

    // Sends one message to the page; returns at once. No data and empty data
    // give the same statement.
    void sendMessageToJavascript(std::string_view name, std::string_view data);
    void sendMessageToJavascript(std::string_view name);

    std::shared_ptr<kit::WebView> webView() const { return webView_.lock(); }
    std::shared_ptr<ScriptMessageHandlerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScriptMessageHandlerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::optional<std::string> uniqueClientId() const;
    void setUniqueClientId(std::optional<std::string> clientId);

private:
    // The handlers of the incoming messages, one per message kind, and the
    // sending of gathered print images; defined beside the dispatcher.
    struct Handlers;
    friend struct Handlers;

    std::weak_ptr<kit::WebView> webView_;
    std::weak_ptr<ScriptMessageHandlerDelegate> delegate_;
    mutable std::mutex clientIdMutex_;
    std::optional<std::string> uniqueClientId_;
};
