/*
 * Stores what the application registers or requests, and lets a test trigger the registered
 * callbacks as engine and page would. Scripts and completions are kept apart: clearing the
 * recorded scripts leaves their evaluations open. Most callbacks are copied to a local before the
 * call, so one that replaces or removes itself does not destroy the function being run.
 */
#include "kit/headless/HeadlessWebView.h"

#include "Util/StringUtils.h"

namespace kit {

void HeadlessWebView::addScriptMessageHandler(const std::string& name, ScriptMessageCallback callback) {
    handlers_[name] = std::move(callback);
}

void HeadlessWebView::removeScriptMessageHandler(const std::string& name) {
    handlers_.erase(name);
}

void HeadlessWebView::evaluateJavaScript(std::string script, EvaluationCompletion completion) {
    scripts_.push_back(std::move(script));
    // An empty completion is queued as well, so openEvaluations() counts each script.
    pending_.push_back(std::move(completion));
}

void HeadlessWebView::loadUri(const std::string& uri) {
    loads_.push_back(uri);
    uri_ = uri;
}

void HeadlessWebView::setSchemeHandler(const std::string& scheme, SchemeHandler handler) {
    if (handler) {
        // Schemes are stored in lower case, so App and app share one handler; an empty handler
        // unregisters.
        schemes_[ToLower(scheme)] = std::move(handler);
    } else {
        schemes_.erase(ToLower(scheme));
    }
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
    return true;
}

void HeadlessWebView::completeEvaluations(const std::optional<std::string>& error) {
    // The count is fixed at the start: with two open, a third started by the first completion is
    // left for the next call. The check for empty covers a completion that calls this method
    // itself and drains the queue.
    for (std::size_t open = pending_.size(); open > 0 && !pending_.empty(); --open) {
        EvaluationCompletion completion = std::move(pending_.front());
        pending_.pop_front();
        if (completion) {
            completion(error);
        }
    }
}

bool HeadlessWebView::decideNavigation(const NavigationAction& action) {
    const NavigationPolicy policy = policy_;
    return !policy || policy(action);
}

void HeadlessWebView::reportLoad(LoadEvent event, const std::string& error) {
    const LoadHandler handler = loadHandler_;
    if (handler) handler(event, error);
}

std::optional<SchemeResponse> HeadlessWebView::requestScheme(const std::string& uri) {
    const std::size_t colon = uri.find(':');
    // App:page gives app; a URI without a colon gives an empty scheme. The handler gets the URI
    // unchanged beside the lowered scheme.
    const std::string scheme = ToLower(uri.substr(0, colon == std::string::npos ? 0 : colon));
    const auto found = schemes_.find(scheme);
    if (found == schemes_.end() || !found->second) {
        return std::nullopt;
    }
    const SchemeHandler handler = found->second;
    return handler(SchemeRequest{uri, scheme});
}

bool HeadlessWebView::keepsContextMenuItem(ContextMenuAction action) const {
    // Without a filter every item is kept, whereas a press without a drag handler starts no drag.
    return !menuFilter_ || menuFilter_(action);
}

bool HeadlessWebView::pressForDrag(double x, double y) const { return dragHandler_ && dragHandler_(x, y); }

void HeadlessWebView::runScriptDialog(const ScriptDialog& dialog, ScriptDialogReply reply) {
    const ScriptDialogHandler handler = dialogHandler_;
    if (handler) {
        handler(dialog, std::move(reply));
    } else if (reply) {
        reply(false, std::nullopt);
    }
}

bool HeadlessWebView::servesScheme(const std::string& scheme) const { return schemes_.count(ToLower(scheme)) != 0; }

}  // namespace kit
