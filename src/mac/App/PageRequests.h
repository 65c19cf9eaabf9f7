#pragma once
// What the page's requests share: callbacks (of panels, timers, bridges)
// that hold their window weakly, and the one way answers go to the page.
#include <memory>
#include <string_view>

#include "App/MacDocument.h"

// A callback that runs fn(window, arguments...) only while the window is
// still there and open.
template <class Fn>
auto OnLiveWindow(std::weak_ptr<MacDocument> weak, Fn fn) {
    return [weak = std::move(weak), fn = std::move(fn)](auto&&... arguments) {
        if (auto self = weak.lock(); self && !self->cleanupComplete()) fn(*self, arguments...);
    };
}

// One message to the document's page (nothing once the window has gone).
void SendToPage(const MacDocument& document, std::string_view name, std::string_view data = {});
