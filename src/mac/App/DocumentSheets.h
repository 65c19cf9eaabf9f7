#pragma once
// The alerts and file panels that the page's requests open on their
// document window, and the one way their answers go back to the page. Each
// completion runs on the main thread once the user has answered; the caller
// checks that its window is still there.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "App/MacDocument.h"
#include "kit/Dialogs.h"

// A callback that runs fn(window, arguments...) only while the window is
// still there and open: panels, timers and bridges hold their window weakly.
template <class Fn>
auto OnLiveWindow(std::weak_ptr<MacDocument> weak, Fn fn) {
    return [weak = std::move(weak), fn = std::move(fn)](auto&&... arguments) {
        if (auto self = weak.lock(); self && !self->cleanupComplete()) fn(*self, arguments...);
    };
}

// "Ostrel Sendral" with the text and the button "OK".
void ShowDocumentAlert(const MacDocument& document, const std::string& text, std::function<void()> closed = {});
// "Ostrel Sendral" with the text, "OK" and "Cancel": true for "OK".
void ConfirmDocumentAction(const MacDocument& document, const std::string& text, std::function<void(bool)> answered);
// One file; nothing happens when the panel is cancelled.
void RunDocumentOpenPanel(const MacDocument& document, kit::OpenPanelRequest request,
                          std::function<void(const std::string& path)> chosen);
void RunDocumentSavePanel(const MacDocument& document, kit::SavePanelRequest request,
                          std::function<void(const std::string& path)> chosen);

// One message to the document's page (nothing once the window has gone).
void SendToPage(const MacDocument& document, std::string_view name, std::string_view data = {});
