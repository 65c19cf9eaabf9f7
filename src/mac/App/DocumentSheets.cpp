/*
 * Turns a request for an alert or a file panel into a kit request, runs it on the document's main
 * window and reduces the answer to what the caller needs: a plain call, a bool or one path. The
 * functions share the kit::Dialogs instance and keep no state, so each callback is moved into the
 * completion that will use it. A cancelled panel calls nothing back, whereas a declined
 * confirmation answers false.
 */
#include "App/DocumentSheets.h"

#include "App/MacDocument.h"
#include "WebBridge/ScriptMessageHandler.h"

namespace {

constexpr char kAlertTitle[] = "Ostrel Sendral";

kit::AlertRequest Alert(const std::string& text, std::vector<std::string> buttons) {
    kit::AlertRequest alert;
    alert.messageText = kAlertTitle;
    alert.informativeText = text;
    alert.buttons = std::move(buttons);
    return alert;
}

}  // namespace

void ShowDocumentAlert(const MacDocument& document, const std::string& text, std::function<void()> closed) {
    kit::Dialogs::shared()->runAlert(document.mainWindow(), Alert(text, {"OK"}), [closed = std::move(closed)](int) {
        // The callback defaults to an empty std::function, and calling an empty one throws.
        if (closed) closed();
    });
}

void ConfirmDocumentAction(const MacDocument& document, const std::string& text, std::function<void(bool)> answered) {
    kit::Dialogs::shared()->runAlert(document.mainWindow(), Alert(text, {"OK", "Cancel"}),
                                     [answered = std::move(answered)](int response) {
                                         // The buttons are given as OK, then Cancel, so the first
                                         // button is OK; every other response answers false.
                                         if (answered) answered(response == kit::Dialogs::kFirstButton);
                                     });
}

void RunDocumentOpenPanel(const MacDocument& document, kit::OpenPanelRequest request,
                          std::function<void(const std::string& path)> chosen) {
    // Overrides whatever the caller asked for, because the completion passes on only the first
    // path.
    request.allowsMultipleSelection = false;
    kit::Dialogs::shared()->runOpenPanel(document.mainWindow(), request,
                                         [chosen = std::move(chosen)](const std::vector<std::string>& paths) {
                                             if (!paths.empty() && chosen) chosen(paths.front());
                                         });
}

void RunDocumentSavePanel(const MacDocument& document, kit::SavePanelRequest request,
                          std::function<void(const std::string& path)> chosen) {
    kit::Dialogs::shared()->runSavePanel(document.mainWindow(), request,
                                         [chosen = std::move(chosen)](const std::optional<std::string>& path) {
                                             if (path && chosen) chosen(*path);
                                         });
}

void SendToPage(const MacDocument& document, std::string_view name, std::string_view data) {
    // Without a handler the message is dropped, and the caller is not told.
    if (const std::shared_ptr<ScriptMessageHandler>& handler = document.messageHandler()) {
        handler->sendMessageToJavascript(name, data);
    }
}
