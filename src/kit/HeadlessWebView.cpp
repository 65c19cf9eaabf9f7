/*
 * Stands in for a page by recording scripts and queueing their completions. Nothing completes by
 * itself: evaluateJavaScript only stores, and completeEvaluations later runs what was stored.
 */
#include "kit/HeadlessWebView.h"

namespace kit {

void HeadlessWebView::addScriptMessageHandler(const std::string& name, ScriptMessageCallback callback) {
    // A second handler under the same name replaces the first.
    handlers_[name] = std::move(callback);
}

void HeadlessWebView::removeScriptMessageHandler(const std::string& name) {
    handlers_.erase(name);
}

void HeadlessWebView::evaluateJavaScript(std::string script, EvaluationCompletion completion) {
    scripts_.push_back(std::move(script));
    pending_.push_back(std::move(completion));
}

bool HeadlessWebView::hasScriptMessageHandler(const std::string& name) const {
    return handlers_.count(name) != 0;
}

bool HeadlessWebView::postScriptMessage(const std::string& name, const std::string& json) {
    auto found = handlers_.find(name);
    if (found == handlers_.end()) {
        return false;
    }
    // A copy: the callback may remove its own registration.
    ScriptMessageCallback callback = found->second;
    if (callback) {
        callback(json);
    }
    // True even if the registered callback is empty.
    return true;
}

void HeadlessWebView::completeEvaluations(const std::optional<std::string>& error) {
    // The count is fixed at the start: with two open, a third added by the first completion stays
    // queued. The empty check covers a completion that drains the queue itself.
    for (std::size_t open = pending_.size(); open > 0 && !pending_.empty(); --open) {
        EvaluationCompletion completion = std::move(pending_.front());
        pending_.pop_front();
        if (completion) {
            completion(error);
        }
    }
}

}  // namespace kit
