#pragma once
// The kit's web view on a WebKitWebView with a user content manager of its
// own. Every signal handler bound to the view is disconnected before the
// view is let go; script evaluations run under a cancellable the view
// cancels when it goes, and their completions are freed either way.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "kit/WebView.h"

namespace kit::gtk {

class WebViewBackend : public WebView, public std::enable_shared_from_this<WebViewBackend> {
public:
    static std::shared_ptr<WebViewBackend> create();
    ~WebViewBackend() override;
    WebViewBackend(const WebViewBackend&) = delete;
    WebViewBackend& operator=(const WebViewBackend&) = delete;

    void addScriptMessageHandler(const std::string& name, ScriptMessageCallback callback) override;
    void removeScriptMessageHandler(const std::string& name) override;
    void evaluateJavaScript(std::string script, EvaluationCompletion completion) override;
    std::string uri() const override;
    void loadUri(const std::string& uri) override;
    void reload() override;
    void setNavigationPolicy(NavigationPolicy policy) override { policy_ = std::move(policy); }
    void setLoadHandler(LoadHandler handler) override { loadHandler_ = std::move(handler); }
    void setSchemeHandler(const std::string& scheme, SchemeHandler handler) override;
    void addUserScript(const std::string& source) override;
    void setCustomUserAgent(const std::string& userAgent) override;
    void setContextMenuFilter(ContextMenuFilter filter) override { menuFilter_ = std::move(filter); }
    void setWindowDragHandler(WindowDragHandler handler) override;
    void executeEditingCommand(EditingCommand command) override;
    void setScriptDialogHandler(ScriptDialogHandler handler) override { dialogHandler_ = std::move(handler); }
    void setVisible(bool visible) override;
    bool isVisible() const override;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    // The handler serving scheme for this view; none when there is none.
    const SchemeHandler* schemeHandler(const std::string& scheme) const;

private:
    WebViewBackend();
    struct MessageBinding;

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* navigation, gpointer self);
    // What the navigation policy says of the navigation.
    bool decide(WebKitNavigationAction* navigation, bool newWindow);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer self);
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static void OnPressed(GtkGestureClick* gesture, int presses, double x, double y, gpointer self);

    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* contentManager_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    std::vector<gulong> viewSignals_;
    std::map<std::string, gulong> messageSignals_;
    std::map<std::string, ScriptMessageCallback> messageHandlers_;
    std::map<std::string, SchemeHandler> schemeHandlers_;
    NavigationPolicy policy_;
    LoadHandler loadHandler_;
    ContextMenuFilter menuFilter_;
    WindowDragHandler dragHandler_;
    ScriptDialogHandler dialogHandler_;
    GtkGesture* dragGesture_ = nullptr;
    bool loadFailed_ = false;
};

}  // namespace kit::gtk
