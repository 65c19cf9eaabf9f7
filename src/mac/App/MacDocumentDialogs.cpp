// The window's alerts, the page's script panels and dialog requests, and
// the file panels with their settings. Every one is a sheet of the window
// run as a document activity, so the window shows one at a time and saves
// and closes wait for it.
#include "App/MacDocument.h"

#include "WebBridge/MessageNames.h"
#include "WebBridge/MessagePayloads.h"
#include "kit/Dialogs.h"

namespace {

constexpr char kProgramTitle[] = "Ostrel Sendral";
// These extensions filter both the Add Image and the Add Image Link panel, so a type added here
// becomes available in both.
const std::vector<std::string> kImageTypes = {"png", "jpg", "gif", "jpeg", "tiff", "bmp"};

// A title or message the page left out becomes an empty string, so the sheet still opens and the
// page still gets its answer.
std::string TextOrEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

}  // namespace

namespace {

// One alert as a sheet inside a document activity; the answer goes to
// completion, then the activity ends.
void RunSheetAlert(MacDocument& document, kit::AlertRequest request, std::function<void(int)> completion) {
    // The request and the completion are moved into the closure because the activity may start
    // after this call has returned, for instance when another sheet is still open. The window is
    // held weakly, so a waiting alert does not keep it alive.
    document.performActivityWithSynchronousWaiting(
        true, [window = std::weak_ptr<kit::Window>(document.mainWindow()), request = std::move(request),
               completion = std::move(completion)](kit::Document::ActivityCompletion done) {
            // The window is looked up when the activity starts, not when the alert was asked for,
            // so the pointer passed here is null if the window has gone in the meantime.
            kit::Dialogs::shared()->runAlert(window.lock(), request, [completion, done](int response) {
                // A missing completion skips only the answer. The call to done() has to stay
                // outside that test: without it the activity would never end, and the saves and
                // closes that wait for it would be held up.
                if (completion) completion(response);
                done();
            });
        });
}

// The order of the buttons matters to the callers, which read the response as kFirstButton plus
// the position in this list. With {"Yes", "No", "Cancel"}, "No" comes back as kFirstButton + 1.
kit::AlertRequest Alert(const std::string& title, const std::string& message, std::vector<std::string> buttons) {
    kit::AlertRequest request;
    request.style = kit::AlertRequest::Style::Informational;
    request.messageText = title;
    request.informativeText = message;
    request.buttons = std::move(buttons);
    return request;
}

}  // namespace

// ---- The six alerts

void MacDocument::showAlertWithMessage(const std::string& message, std::function<void(int)> completion) {
    RunSheetAlert(*this, Alert(kProgramTitle, message, {"OK"}), std::move(completion));
}

// Reduces the response to a bool: OK stands first in the list and gives true, and any other
// response gives false. Swapping the two buttons would reverse the answer for callers, including
// the page's confirm panel.
void MacDocument::confirmActionWithMessage(const std::string& message, std::function<void(bool)> completion) {
    RunSheetAlert(*this, Alert(kProgramTitle, message, {"OK", "Cancel"}), [completion](int response) {
        if (completion) completion(response == kit::Dialogs::kFirstButton);
    });
}

void MacDocument::showAlertWithTitle(const std::string& title, const std::string& message,
                                     std::function<void(int)> completion) {
    RunSheetAlert(*this, Alert(title, message, {"OK"}), std::move(completion));
}

void MacDocument::showOkCancelDialogWithTitle(const std::string& title, const std::string& message,
                                              std::function<void(bool)> completion) {
    // The same reading as in confirmActionWithMessage, with the caller's title in place of the
    // program's: only the first button counts as consent.
    RunSheetAlert(*this, Alert(title, message, {"OK", "Cancel"}), [completion](int response) {
        if (completion) completion(response == kit::Dialogs::kFirstButton);
    });
}

void MacDocument::showYesNoDialogWithTitle(const std::string& title, const std::string& message,
                                           std::function<void(bool)> completion) {
    // "Yes" has to stay first, because the completion receives true only for kFirstButton.
    RunSheetAlert(*this, Alert(title, message, {"Yes", "No"}), [completion](int response) {
        if (completion) completion(response == kit::Dialogs::kFirstButton);
    });
}

void MacDocument::showYesNoCancelDialogWithTitle(const std::string& title, const std::string& message,
                                                 std::function<void(const std::string&)> completion) {
    // Three outcomes do not fit a bool, so the answer is passed on as a word.
    // webAppShowYesNoCancelDialogWithTitle sends that word to the page unchanged, so rewording it
    // here also changes what the page receives.
    RunSheetAlert(*this, Alert(title, message, {"Yes", "No", "Cancel"}), [completion](int response) {
        if (!completion) return;
        // Position 0 gives "Yes" and position 1 gives "No". Everything else falls through to
        // "Cancel", so a response outside the known buttons is taken as the choice that commits to
        // nothing.
        completion(response == kit::Dialogs::kFirstButton       ? "Yes"
                   : response == kit::Dialogs::kFirstButton + 1 ? "No"
                                                                : "Cancel");
    });
}

// ---- The page's script panels

void MacDocument::runJavaScriptAlertPanelWithMessage(const std::string& message, std::function<void()> completion) {
    // The script panel has only an OK button, so the response number carries no information and is
    // dropped. The wrapper tests the completion itself, because the function it hands on is never
    // empty and the test in RunSheetAlert would not catch a missing one.
    showAlertWithMessage(message, [completion](int) {
        if (completion) completion();
    });
}

void MacDocument::runJavaScriptConfirmPanelWithMessage(const std::string& message,
                                                       std::function<void(bool)> completion) {
    confirmActionWithMessage(message, std::move(completion));
}

// ---- The page's dialog requests: each answers by name when its sheet closes

bool MacDocument::webAppShowAlertDialogWithTitle(const Text& title, const Text& message) {
    // The document is captured weakly because the sheet can stay open for any length of time. If
    // the document is gone when the sheet closes, no response is sent. The same holds for the
    // three requests that follow.
    showAlertWithTitle(TextOrEmpty(title), TextOrEmpty(message), [weak = weakSelf()](int) {
        if (auto self = weak.lock()) self->sendToPage(OutgoingMessage::kAlertPromptResponse);
    });
    // Returned while the sheet may still be open, so the value says nothing about the user's
    // choice; that travels in the response message.
    return true;
}

bool MacDocument::webAppShowOkCancelDialogWithTitle(const Text& title, const Text& message) {
    showOkCancelDialogWithTitle(TextOrEmpty(title), TextOrEmpty(message), [weak = weakSelf()](bool ok) {
        if (auto self = weak.lock()) self->sendToPage(OutgoingMessage::kOkCancelPromptResponse, PromptAnswerPayload(ok));
    });
    return true;
}

bool MacDocument::webAppShowYesNoDialogWithTitle(const Text& title, const Text& message) {
    showYesNoDialogWithTitle(TextOrEmpty(title), TextOrEmpty(message), [weak = weakSelf()](bool yes) {
        if (auto self = weak.lock()) self->sendToPage(OutgoingMessage::kYesNoPromptResponse, PromptAnswerPayload(yes));
    });
    return true;
}

bool MacDocument::webAppShowYesNoCancelDialogWithTitle(const Text& title, const Text& message) {
    showYesNoCancelDialogWithTitle(TextOrEmpty(title), TextOrEmpty(message),
                                   [weak = weakSelf()](const std::string& answer) {
                                       if (auto self = weak.lock()) {
                                           // The word goes out as it is, without
                                           // PromptAnswerPayload, which the two-button requests
                                           // use for their bool.
                                           self->sendToPage(OutgoingMessage::kYesNoCancelPromptResponse, answer);
                                       }
                                   });
    return true;
}

// ---- File panels

kit::OpenPanelRequest MacDocument::openPanelRequest(FilePanel panel) {
    // Builds only the description of the panel; runOpenPanel shows it. The attachment and link
    // panels set no extensions, so they keep the request's default filter.
    kit::OpenPanelRequest request;
    request.allowsMultipleSelection = false;
    switch (panel) {
        case FilePanel::AddAttachment:
            request.title = "Add Attachment";
            break;
        case FilePanel::AddImage:
            request.title = "Add Image";
            request.allowedExtensions = kImageTypes;
            break;
        case FilePanel::AddLink:
            request.title = "Add Link";
            break;
        case FilePanel::AddImageLink:
            request.title = "Add Image Link";
            request.allowedExtensions = kImageTypes;
            break;
        case FilePanel::ImportTemplate:
            request.title = "Import Template";
            request.allowedExtensions = {"ostrelTpl"};
            break;
        case FilePanel::ChooseScrivenerProject:
            request.title = "Choose a Scrivener Project";
            request.allowedExtensions = {"scriv", "scrivx"};
            break;
        // A kind meant for saving keeps the default title and extensions; the single selection set
        // above still applies.
        default:
            break;
    }
    return request;
}

kit::SavePanelRequest MacDocument::savePanelRequest(FilePanel panel, const std::string& suggestedName,
                                                    const std::vector<std::string>& extensions) {
    // The extensions argument counts only for the spreadsheet and image exports and for kinds not
    // listed here. The template, backup and standard-format panels set their own, which is why
    // webAppExportTsfData can pass an empty list.
    kit::SavePanelRequest request;
    request.allowsOtherFileTypes = false;
    request.extensionHidden = false;
    request.canCreateDirectories = true;
    switch (panel) {
        case FilePanel::ExportTemplate:
            request.title = "Export Template";
            request.allowedExtensions = {"ostrelTpl"};
            break;
        // Restoring a backup is a save panel: the user names the file that is to be written.
        case FilePanel::RestoreBackup:
            request.title = "Restore Backup";
            request.allowedExtensions = {"ostrel"};
            break;
        case FilePanel::ExportSpreadsheet:
            request.title = "Export";
            request.allowedExtensions = extensions;
            break;
        case FilePanel::ExportImage:
            request.title = "Export as Image/PDF";
            request.allowedExtensions = extensions;
            break;
        case FilePanel::ExportStandardFormat:
            request.title = "Export as JSON";
            request.allowedExtensions = {"tsf"};
            break;
        default:
            request.allowedExtensions = extensions;
            break;
    }
    // This has to follow the switch, because answeredPath is called on the request itself and the
    // allowed extensions are set by then. An empty suggestion skips the call and stays empty, as
    // in the image export.
    request.suggestedName = suggestedName.empty() ? std::string() : request.answeredPath(suggestedName);
    return request;
}

void MacDocument::runOpenPanel(FilePanel panel, std::function<void(const std::vector<std::string>&)> completion) {
    // The request is built now, while the activity may start later, so the panel shows the
    // settings from the time of the call. The window is again held weakly.
    performActivityWithSynchronousWaiting(
        true, [window = std::weak_ptr<kit::Window>(mainWindow_), request = openPanelRequest(panel),
               completion = std::move(completion)](ActivityCompletion done) {
            kit::Dialogs::shared()->runOpenPanel(window.lock(), request,
                                                 [completion, done](const std::vector<std::string>& paths) {
                                                     // The completion runs before done(), so whatever it
                                                     // does with the paths belongs to the activity, and a
                                                     // save or close that waits for the activity comes
                                                     // after it.
                                                     if (completion) completion(paths);
                                                     done();
                                                 });
        });
}

void MacDocument::runSavePanel(FilePanel panel, const std::string& suggestedName,
                               const std::vector<std::string>& extensions,
                               std::function<void(const std::optional<std::string>&)> completion) {
    // Works like runOpenPanel, but hands over one optional path. The completion is also called
    // when there is no path, so each caller has to test for one before it writes.
    performActivityWithSynchronousWaiting(
        true, [window = std::weak_ptr<kit::Window>(mainWindow_), request = savePanelRequest(panel, suggestedName, extensions),
               completion = std::move(completion)](ActivityCompletion done) {
            kit::Dialogs::shared()->runSavePanel(window.lock(), request,
                                                 [completion, done](const std::optional<std::string>& path) {
                                                     if (completion) completion(path);
                                                     done();
                                                 });
        });
}
