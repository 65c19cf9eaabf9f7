#pragma once
// The web view as the native side sees it: a page loaded from an address,
// named script-message channels from the page, script evaluation into it,
// the stages of its loads, a say in every navigation, the custom URL schemes
// it is served from, user scripts, and its context menu.
//
// Main thread only. The GTK backend serves it with WebKitWebView; the
// headless one (HeadlessWebView) records everything and lets tests act as the
// page. Views are made with make(), through the factory the backend installs.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/WebViewTypes.h"

namespace kit {

class WebView {
public:
    // A message posted by the page to a named handler, as JSON text
    // (WebKitGTK hands over a JSCValue, turned into text by jsc_value_to_json;
    // a value without a JSON form arrives as ""). Called on the main thread.
    using ScriptMessageCallback = std::function<void(const std::string& json)>;
    // The outcome of one evaluation: none on success, else the error's text.
    // Called at most once, on the main thread, after evaluateJavaScript has
    // returned. A view freed before the page has answered never calls it.
    using EvaluationCompletion = std::function<void(const std::optional<std::string>& error)>;
    // Whether the navigation may go ahead; asked before it starts.
    using NavigationPolicy = std::function<bool(const NavigationAction& action)>;
    // A stage of a main-frame load; error is the failure's text for Failed.
    using LoadHandler = std::function<void(LoadEvent event, const std::string& error)>;
    // Answers one request of a scheme of this view, at once.
    using SchemeHandler = std::function<SchemeResponse(const SchemeRequest& request)>;
    // Whether an engine item stays in the context menu about to open.
    using ContextMenuFilter = std::function<bool(ContextMenuAction action)>;
    // Asked at each press of the primary button, at (x, y) in the view's own
    // coordinates; true moves the window with the pointer instead of
    // letting the page see the drag that follows.
    using WindowDragHandler = std::function<bool(double x, double y)>;
    // The answer to a script dialog: whether it was confirmed (Confirm and
    // BeforeUnloadConfirm), and the text entered (Prompt; none cancels).
    // Call it once, on the main thread, whenever the answer is known; the
    // page's script waits until then.
    using ScriptDialogReply = std::function<void(bool confirmed, const std::optional<std::string>& text)>;
    using ScriptDialogHandler = std::function<void(const ScriptDialog& dialog, ScriptDialogReply reply)>;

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
    virtual void loadUri(const std::string& uri) = 0;
    virtual void reload() = 0;

    // Handlers given again replace the earlier ones; an empty one removes it.
    virtual void setNavigationPolicy(NavigationPolicy policy) = 0;
    virtual void setLoadHandler(LoadHandler handler) = 0;
    // Serves the scheme to this view's requests. The scheme is registered
    // with the engine once per process, as secure, CORS-enabled and local: a
    // page of another origin can neither fetch nor show its addresses.
    virtual void setSchemeHandler(const std::string& scheme, SchemeHandler handler) = 0;
    // A script run in every page of the view before its own scripts.
    virtual void addUserScript(const std::string& source) = 0;
    // The text the page reads as navigator.userAgent.
    virtual void setCustomUserAgent(const std::string& userAgent) = 0;
    virtual void setContextMenuFilter(ContextMenuFilter filter) = 0;
    virtual void setWindowDragHandler(WindowDragHandler handler) = 0;
    // Answers the page's script dialogs instead of the engine's own dialogs.
    virtual void setScriptDialogHandler(ScriptDialogHandler handler) = 0;

    // Runs the command on the page's focused element, as the edit menu's
    // item does (a text field cuts, copies or pastes through the clipboard).
    virtual void executeEditingCommand(EditingCommand command) = 0;

    // A hidden view goes on loading.
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;

    using Factory = std::function<std::shared_ptr<WebView>()>;
    // A new view of the installed backend.
    static std::shared_ptr<WebView> make();
    // Makes factory the one make() uses and answers the one it replaces.
    static Factory installFactory(Factory factory);
};

}  // namespace kit
