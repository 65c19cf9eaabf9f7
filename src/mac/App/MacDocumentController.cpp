/*
 * Keeps one list of open documents, held by the base controller, and treats whichever MacDocument
 * in it has no file selected as the welcome window. Opening, File > New and open errors look that
 * window up afresh through existingWelcomeScreenDocument, so no separate pointer to it can go
 * stale. When the last file window closes, documentDidClose puts off making a new welcome window
 * to the main queue and holds the application open until then. The remaining methods walk the same
 * list to find documents by identifier or to ask whether they may close.
 */
#include "App/MacDocumentController.h"

#include "App/DocumentTypes.h"
#include "App/MacDocument.h"
#include "kit/Application.h"
#include "kit/MainQueue.h"

MacDocumentController::MacDocumentController(std::weak_ptr<DocumentSurroundings> surroundings)
    : surroundings_(std::move(surroundings)) {
    registerDocumentType({kVeradureArchiveType, {"ostrel"}, kVeradureArchiveMimeType, true});
    registerDocumentType({kVeradureZipType, {"ostrelzip"}, kVeradureZipMimeType, false});
    registerDocumentType({kStandardFormatType, {"tsf"}, kStandardFormatMimeType, false});
}

std::string MacDocumentController::defaultType() const { return kVeradureArchiveType; }

std::shared_ptr<kit::Document> MacDocumentController::makeDocumentOfType(const std::string&) {
    // The type is not looked at: one class serves the three registered types, and what a document
    // holds is settled when it reads its file.
    return std::make_shared<MacDocument>(surroundings_);
}

std::shared_ptr<kit::Window> MacDocumentController::windowForOpenError() {
    if (std::shared_ptr<kit::Window> shown = kit::DocumentController::windowForOpenError()) return shown;
    // This does nothing while a document is open, so the lookup below can still come back empty,
    // for example when the only open document has a file. The result is then null.
    createWelcomeScreenIfNoWindowsPresent();
    const std::shared_ptr<MacDocument> welcome = existingWelcomeScreenDocument();
    return welcome ? welcome->mainWindow() : nullptr;
}

std::shared_ptr<MacDocument> MacDocumentController::existingWelcomeScreenDocument() const {
    for (const auto& document : documents()) {
        auto mac = std::dynamic_pointer_cast<MacDocument>(document);
        if (mac && !mac->isFileSelected()) return mac;
    }
    return nullptr;
}

bool MacDocumentController::createWelcomeScreenIfNoWindowsPresent() {
    if (!documents().empty()) return false;
    return openUntitledDocumentAndDisplay(true, nullptr) != nullptr;
}

void MacDocumentController::documentDidClose(bool wasWelcomeScreen) {
    if (wasWelcomeScreen || !documents().empty()) return;
    // Held until the welcome window is up: the application ends by itself
    // once it has no window.
    kit::Application::shared()->hold();
    // The controller is looked up again when the task runs instead of being captured, so the task
    // keeps no pointer to this one. The release stands outside the condition because it must
    // balance the hold above even when no window is made.
    kit::MainQueue::shared()->post([] {
        const std::shared_ptr<kit::Application> application = kit::Application::shared();
        auto* controller = dynamic_cast<MacDocumentController*>(kit::DocumentController::sharedDocumentController());
        if (controller != nullptr && !application->didTerminate()) controller->createWelcomeScreenIfNoWindowsPresent();
        application->release();
    });
}

void MacDocumentController::newDocument() {
    if (auto welcome = existingWelcomeScreenDocument()) {
        if (welcome->mainWindow()) welcome->mainWindow()->present();
        return;
    }
    kit::DocumentController::newDocument();
}

void MacDocumentController::openDocumentWithContentsOfURL(const std::string& path, bool display,
                                                          OpenCompletion completion) {
    // A file that is already open goes to the base class even when a welcome window exists;
    // otherwise the same file would end up in two windows.
    const std::shared_ptr<kit::Document> open = documentForURL(path);
    const std::shared_ptr<MacDocument> welcome = existingWelcomeScreenDocument();
    if (open || !welcome) {
        kit::DocumentController::openDocumentWithContentsOfURL(path, display, std::move(completion));
        return;
    }
    // The welcome window takes the file; it keeps its identifier, web view
    // and working folder. There is no coordinated read here: the file is
    // read directly.
    removeDocument(*welcome);
    const std::string canonical = kit::CanonicalPath(path);
    welcome->openVeradureAtPath(canonical);
    addDocument(welcome);
    // Read, it is a recent file as one opened in a window of its own is.
    if (welcome->isFileSelected()) noteNewRecentDocumentURL(canonical);
    if (completion) completion(welcome, true, std::nullopt);
    if (welcome->mainWindow()) welcome->mainWindow()->present();
}

std::vector<std::string> MacDocumentController::documentIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& document : documents()) {
        if (auto mac = std::dynamic_pointer_cast<MacDocument>(document)) identifiers.push_back(mac->documentIdentifier());
    }
    return identifiers;
}

std::shared_ptr<MacDocument> MacDocumentController::documentWithIdentifier(const std::string& identifier) const {
    for (const auto& document : documents()) {
        auto mac = std::dynamic_pointer_cast<MacDocument>(document);
        if (mac && mac->documentIdentifier() == identifier) return mac;
    }
    return nullptr;
}

bool MacDocumentController::canCloseAllDocuments() const {
    for (const auto& document : documents()) {
        auto mac = std::dynamic_pointer_cast<MacDocument>(document);
        // Documents are asked one at a time and the first refusal ends the loop, so those after it
        // are not asked.
        if (mac && !mac->windowShouldClose()) return false;
    }
    return true;
}
