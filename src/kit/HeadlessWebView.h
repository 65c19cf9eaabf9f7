#pragma once
// A web view without a page, for tests: it keeps every evaluated script, holds
// their completions until the test completes them, and lets the test post
// script messages as the page would. Main thread only.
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

private:
    std::map<std::string, ScriptMessageCallback> handlers_;
    std::vector<std::string> scripts_;
    std::deque<EvaluationCompletion> pending_;
    std::string uri_;
};

}  // namespace kit
