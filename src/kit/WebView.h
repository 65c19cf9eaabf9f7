#pragma once
// The web view as the native side sees it: named script-message channels from
// the page, and script evaluation into the page. The GTK backend serves it
// with WebKitWebView; HeadlessWebView records everything for tests.
#include <functional>
#include <optional>
#include <string>

namespace kit {

class WebView {
public:
    // A message posted by the page to a named handler, as JSON text
    // (WebKitGTK hands over a JSCValue, turned into text by jsc_value_to_json;
    // a value without a JSON form arrives as ""). Called on the main thread.
    using ScriptMessageCallback = std::function<void(const std::string& json)>;
    // The outcome of one evaluation: none on success, else the error's text.
    // Called at most once, on the main thread, after evaluateJavaScript has
    // returned. A view freed before the page has answered may never call it.
    using EvaluationCompletion = std::function<void(const std::optional<std::string>& error)>;

    virtual ~WebView() = default;

    // Registers the page-side handler window.webkit.messageHandlers.<name>;
    // adding a name again replaces its callback.
    virtual void addScriptMessageHandler(const std::string& name, ScriptMessageCallback callback) = 0;
    // Unregisters it; after this the callback is never called again.
    virtual void removeScriptMessageHandler(const std::string& name) = 0;

    // Evaluates one script in the page's main frame; returns at once.
    virtual void evaluateJavaScript(std::string script, EvaluationCompletion completion) = 0;

    // The address of the page shown in the main frame, "" before any load.
    virtual std::string uri() const = 0;
};

}  // namespace kit
