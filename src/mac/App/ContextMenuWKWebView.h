#pragma once
// The document window's web view: the engine's view with its own context
// menu trimmed of the items tagged 57 (inspect element) and 12 (reload).
#include <memory>

#include "kit/WebView.h"

class ContextMenuWKWebView {
public:
    ContextMenuWKWebView() = delete;

    // A new web view of this kind.
    static std::shared_ptr<kit::WebView> make();
    // willOpenMenu:withEvent:, item by item: whether the item stays.
    static bool willOpenMenuKeepsItem(kit::ContextMenuAction action);
    // The platform's tag of an engine item; 0 for items without one.
    static long tagForAction(kit::ContextMenuAction action);
};
