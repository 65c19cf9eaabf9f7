/*
 * Decides at each press whether the window moves, and keeps that answer for the drag that follows.
 */
#include "App/WindowDraggableWKWebView.h"

WindowDraggableWKWebView::WindowDraggableWKWebView(std::shared_ptr<kit::WebView> view,
                                                   std::weak_ptr<kit::Window> window)
    : view_(std::move(view)), window_(std::move(window)) {
    // The view is shared and may outlive this object; once alive_ is gone, the handler answers
    // false without touching this.
    std::weak_ptr<bool> alive = alive_;
    view_->setWindowDragHandler([this, alive](double x, double y) { return !alive.expired() && mouseDown(x, y); });
}

bool WindowDraggableWKWebView::mouseDown(double /*x*/, double y) {
    movingWindow_ = false;
    const std::shared_ptr<kit::Window> window = window_.lock();
    if (window && window->isMovableByWindowBackground() && y >= 0 && y < kDragStripHeight) {
        movingWindow_ = true;
    }
    return movingWindow_;
}
