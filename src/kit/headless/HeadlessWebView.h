#pragma once
// A web view without a page, for tests: it keeps every evaluated script,
// holds their completions until the test completes them, and lets the test
// act as the engine and the page: post script messages, ask navigation
// decisions, report load stages and make scheme requests. Main thread only.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/WebView.h"

namespace kit {

class HeadlessWebView : public WebView {
public:
    void addScriptMessageHandler(const std::string& name, ScriptMessageCallback callback) override;
    void removeScriptMessageHandler(const std::string& name) override;
    void evaluateJavaScript(std::string script, EvaluationCompletion completion) override;
    std::string uri() const override { return uri_; }
    // Records the load and takes the address at once (the engine's
    // committed load); no decision or load stage follows by itself.
    void loadUri(const std::string& uri) override;
    void reload() override { ++reloads_; }
    void setNavigationPolicy(NavigationPolicy policy) override { policy_ = std::move(policy); }
    void setLoadHandler(LoadHandler handler) override { loadHandler_ = std::move(handler); }
    void setSchemeHandler(const std::string& scheme, SchemeHandler handler) override;
    void addUserScript(const std::string& source) override { userScripts_.push_back(source); }
    void setCustomUserAgent(const std::string& userAgent) override { userAgent_ = userAgent; }
    void setContextMenuFilter(ContextMenuFilter filter) override { menuFilter_ = std::move(filter); }
    void setWindowDragHandler(WindowDragHandler handler) override { dragHandler_ = std::move(handler); }
    void executeEditingCommand(EditingCommand command) override { editingCommands_.push_back(command); }
    void setScriptDialogHandler(ScriptDialogHandler handler) override { dialogHandler_ = std::move(handler); }
    void setVisible(bool visible) override { visible_ = visible; }
    bool isVisible() const override { return visible_; }

    void setUri(std::string uri) { uri_ = std::move(uri); }
    bool hasScriptMessageHandler(const std::string& name) const;
    // Delivers `json` to the handler of that name; false when there is none.
    bool postScriptMessage(const std::string& name, const std::string& json);

    // Every script evaluated so far, oldest first.
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    void clearEvaluatedScripts() { scripts_.clear(); }
    // Completes the evaluations still open, oldest first, each with `error`
    // (none for success). Evaluations started by a completion stay open.
    void completeEvaluations(const std::optional<std::string>& error = std::nullopt);
    std::size_t openEvaluations() const { return pending_.size(); }

    // The engine's side: answers the policy (allowed when none is set), a
    // load stage, a scheme request (none when no handler serves the
    // scheme), whether the filter keeps a menu item, a press for a drag.
    bool decideNavigation(const NavigationAction& action);
    void reportLoad(LoadEvent event, const std::string& error = {});
    std::optional<SchemeResponse> requestScheme(const std::string& uri);
    bool keepsContextMenuItem(ContextMenuAction action) const;
    bool pressForDrag(double x, double y) const;
    // The page's script asks for a dialog; the answer arrives in reply (at
    // once, unconfirmed, when no handler is set).
    void runScriptDialog(const ScriptDialog& dialog, ScriptDialogReply reply);

    const std::vector<std::string>& loadedUris() const { return loads_; }
    const std::vector<EditingCommand>& editingCommands() const { return editingCommands_; }
    int reloads() const { return reloads_; }
    const std::vector<std::string>& userScripts() const { return userScripts_; }
    const std::string& customUserAgent() const { return userAgent_; }
    bool servesScheme(const std::string& scheme) const;

private:
    std::map<std::string, ScriptMessageCallback> handlers_;
    std::vector<std::string> scripts_;
    std::deque<EvaluationCompletion> pending_;
    std::string uri_;
    std::vector<std::string> loads_;
    int reloads_ = 0;
    std::vector<EditingCommand> editingCommands_;
    NavigationPolicy policy_;
    LoadHandler loadHandler_;
    std::map<std::string, SchemeHandler> schemes_;
    std::vector<std::string> userScripts_;
    std::string userAgent_;
    ContextMenuFilter menuFilter_;
    WindowDragHandler dragHandler_;
    ScriptDialogHandler dialogHandler_;
    bool visible_ = true;
};

}  // namespace kit
