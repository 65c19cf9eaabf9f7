#pragma once
// A web view by which the user can move its window: a press within the strip
// of 38 points along the view's top edge, in a window that is movable by its
// background, moves the window, and the drag that follows never reaches the
// page. The press itself always does.
#include <memory>

#include "kit/WebView.h"
#include "kit/Window.h"

class WindowDraggableWKWebView {
public:
    static constexpr double kDragStripHeight = 38.0;

    WindowDraggableWKWebView(std::shared_ptr<kit::WebView> view, std::weak_ptr<kit::Window> window);
    WindowDraggableWKWebView(const WindowDraggableWKWebView&) = delete;
    WindowDraggableWKWebView& operator=(const WindowDraggableWKWebView&) = delete;

    const std::shared_ptr<kit::WebView>& view() const { return view_; }
    bool mouseDownCanMoveWindow() const { return false; }
    bool acceptsFirstResponder() const { return true; }
    // A press at (x, y) in the view; true when it started a window move.
    bool mouseDown(double x, double y);
    // Whether a drag goes on to the page.
    bool mouseDragged() const { return !movingWindow_; }
    bool movingWindow() const { return movingWindow_; }

private:
    std::shared_ptr<kit::WebView> view_;
    std::weak_ptr<kit::Window> window_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool movingWindow_ = false;
};
