/*
 * Tracks a window's state and reports changes of activity to the application. Closing is final:
 * present() and requestClose() do nothing afterwards.
 */
#include "kit/headless/HeadlessWindow.h"

#include "kit/Application.h"

namespace kit {

void HeadlessWindow::setAppearance(Rgb background, bool dark) {
    background_ = background;
    dark_ = dark;
}

void HeadlessWindow::present() {
    if (isClosed_) return;
    visible_ = true;
    ++presents_;
    setActive(true);
}

void HeadlessWindow::close() {
    if (isClosed_) return;
    // Set first, so a close() made from the activity notice or the closed handler returns at once.
    isClosed_ = true;
    setActive(false);
    visible_ = false;
    content_.reset();
    // Moved out first: the handler may drop the last reference to this window.
    ClosedHandler closed = std::move(closed_);
    closeRequest_ = nullptr;
    responder_ = nullptr;
    forgetMenuHandlers();
    if (closed) closed();
}

bool HeadlessWindow::performAction(const std::string& action, const ActionSender& sender) {
    const ActionResponder responder = responder_;
    return responder && responder(action, sender);
}

bool HeadlessWindow::requestClose() {
    if (isClosed_) return false;
    const CloseRequestHandler ask = closeRequest_;
    // A handler that answers false keeps the window open; with none set, it closes.
    if (ask && !ask()) return false;
    close();
    return true;
}

void HeadlessWindow::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    // Told only on a real change, after active_ is updated. shared_from_this() needs the window to
    // be owned by a shared_ptr.
    Application::shared()->windowActivityChanged(shared_from_this(), active);
}

}  // namespace kit
