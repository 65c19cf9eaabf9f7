// What the page renders and hands over: spreadsheet text, an image or PDF,
// the standard-format JSON with the document's attachments, and the PDF of
// a print job; the edit commands it cannot carry out itself, and the About
// text on the clipboard.
#include "App/MacDocument.h"

#include "App/PageRequests.h"
#include "App/MacAppDelegate.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Foundation/PathComponents.h"
#include "Util/JsonUtils.h"
#include "Util/SafeFiles.h"
#include "kit/DocumentController.h"
#include "kit/Log.h"
#include "kit/Pasteboard.h"

namespace {

// The window's name without its extension; the panel adds the export's.
std::string ProposedName(const MacDocument& document) { return DeletingPathExtension(document.displayName()); }

// Writes the export atomically; false with the error to present when the
// file could not be written.
bool WriteExport(const std::string& path, std::string_view bytes, kit::DocumentError& error) {
    // WriteFileAtomically reports the cause of a failure through this number, which SystemError
    // then turns into the error. The caller's error is left untouched on success.
    int reason = 0;
    if (WriteFileAtomically(path, bytes, &reason)) return true;
    error = kit::SystemError(reason, "The file \"" + LastPathComponent(path) + "\" could not be saved.");
    return false;
}

void PresentExportError(const MacDocument& document, const kit::DocumentError& error) {
    kit::DocumentController::presentError(error, document.mainWindow());
}

}  // namespace

// The result is true on each path, with or without data, so it tells nothing about whether a file
// was written. The write happens in the save panel's callback, and a failure there is shown on the
// window.
bool MacDocument::webAppExportCsvData(const Text& data, const Text& delimiter) {
    if (!data) {
        kit::Log("MacDocument: a spreadsheet export without its text; nothing to save");
        return true;
    }
    // Only a delimiter of exactly "," gives "csv"; a tab, another character or no delimiter at all
    // gives "tsv". The delimiter picks the extension and nothing else, since the text is written
    // as it came.
    const std::string extension = delimiter == std::optional<std::string>(",") ? "csv" : "tsv";
    // The callback takes its own copy of the text, because the data parameter is only a reference
    // and may be gone by the time a path is chosen.
    runSavePanel(FilePanel::ExportSpreadsheet, ProposedName(*this), {extension, "txt"},
                 OnLiveWindow(weakSelf(), [text = *data](MacDocument& self, const std::optional<std::string>& path) {
                     kit::DocumentError error;
                     // No path means nothing was chosen, so neither a write nor an error follows.
                     // The error is read only after WriteExport has returned false and filled it
                     // in.
                     if (path && !WriteExport(*path, text, error)) PresentExportError(self, error);
                 }));
    return true;
}

bool MacDocument::webAppExportImageData(const std::optional<Bytes>& data, const Text& format) {
    if (!data) {
        kit::Log("MacDocument: an image export without its bytes; nothing to save");
        return true;
    }
    // "image/png" allows "png"; no format allows any type.
    std::vector<std::string> types;
    if (format && !LastPathComponent(*format).empty()) types.push_back(LastPathComponent(*format));
    runSavePanel(FilePanel::ExportImage, "", types,
                 OnLiveWindow(weakSelf(), [bytes = *data](MacDocument& self, const std::optional<std::string>& path) {
                     kit::DocumentError error;
                     // The view borrows the callback's own copy of the bytes, so it must not be
                     // kept beyond this call.
                     const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                     if (path && !WriteExport(*path, view, error)) PresentExportError(self, error);
                 }));
    return true;
}

bool MacDocument::webAppExportTsfData(const Text& dataJson) {
    if (!dataJson) {
        kit::Log("MacDocument: a JSON export without its text; nothing to save");
        return true;
    }
    // The empty list puts no type on the panel. The JSON is copied into the callback for the same
    // reason as the spreadsheet text.
    runSavePanel(FilePanel::ExportStandardFormat, ProposedName(*this), {},
                 OnLiveWindow(weakSelf(), [json = *dataJson](MacDocument& self, const std::optional<std::string>& chosen) {
                             // Leaving here also skips the attachments: without a chosen path
                             // there is no folder to put them beside.
                             if (!chosen) return;
                             const std::string& path = *chosen;
                             kit::DocumentError error;
                             // The outcome is kept and presented last, so a failed JSON write does
                             // not stop the attachments from being exported.
                             const bool written = WriteExport(path, json, error);
                             // The attachments go beside the file either way; the
                             // archive writes no name that is not one safe name.
                             if (VeradureArchiverBridge* archiver = self.veradureArchiver()) {
                                 // A file saved as "/exports/plan.json" puts its attachments in
                                 // "/exports/attachments". The folder name does not depend on the
                                 // file's name, so two exports into one folder share it.
                                 const std::string folder = DeletingLastPathComponent(path) + "/attachments";
                                 // A failure here goes to the log only; the error shown to the
                                 // user is about the JSON file alone.
                                 if (!archiver->extractAttachmentsToFolder(folder)) {
                                     kit::Log("MacDocument: not every attachment could be exported beside the JSON");
                                 }
                             }
                             if (!written) PresentExportError(self, error);
                         }));
    return true;
}

// Starts from the shared print settings, lays the page's values over them and stores the result as
// the new shared settings. A paper name or size the page leaves out therefore carries over from
// the job before, while margins and orientation are set anew each time.
kit::PrintInfo MacDocument::printInfoFromPageInfo(const std::optional<Json::Value>& pageInfo) {
    kit::PrintInfo info = kit::Printer::sharedPrintInfo();
    // Missing page info, or info that is not an object, becomes an empty object so that the reads
    // below need no checks of their own.
    const Json::Value page = pageInfo && pageInfo->isObject() ? *pageInfo : Json::Value(Json::objectValue);
    info.bottomMargin = JsonGetDouble(page, "bottomMargin");
    info.leftMargin = JsonGetDouble(page, "leftMargin");
    info.topMargin = JsonGetDouble(page, "topMargin");
    info.rightMargin = JsonGetDouble(page, "rightMargin");
    if (std::optional<std::string> name = JsonFindString(page, "paperSize")) info.paperName = *name;
    // A sheet without a size could hold no page: the size from before stays.
    const double width = JsonGetDouble(page, "paperWidth");
    const double height = JsonGetDouble(page, "paperHeight");
    // Both sides must be positive or neither is taken: a width of 595 with a height of 0 keeps the
    // earlier width as well, so the two never come from different sheets.
    if (width > 0 && height > 0) {
        info.paperWidth = width;
        info.paperHeight = height;
    }
    // Anything other than the exact text "landscape" means portrait.
    info.orientation = JsonGetString(page, "orientation") == "landscape" ? kit::PrintInfo::Orientation::Landscape
                                                                         : kit::PrintInfo::Orientation::Portrait;
    kit::Printer::setSharedPrintInfo(info);
    return info;
}

void MacDocument::webAppPrintPdfData(const std::optional<Bytes>& pdfData, const std::optional<Json::Value>& pageInfo) {
    // This comes before the check for the PDF, so the page's settings become the shared ones even
    // when there is nothing to print.
    const kit::PrintInfo info = printInfoFromPageInfo(pageInfo);
    if (!pdfData) {
        kit::Log("MacDocument: a print job without its PDF; nothing printed");
        return;
    }
    printPdfDocument(*pdfData, info);
}

void MacDocument::printPdfDocument(const Bytes& pdf, const kit::PrintInfo& printInfo) {
    // The callback captures nothing from the document, so it may run after the window has closed.
    // A failure is logged and not shown.
    kit::Printer::shared()->printPdf(mainWindow_, pdf, printInfo, [](bool printed, const std::string& error) {
        if (!printed) kit::Log("MacDocument: nothing printed: " + error);
    });
}

void MacDocument::webAppCut() {
    if (webView_) webView_->executeEditingCommand(kit::EditingCommand::Cut);
}

void MacDocument::webAppCopy() {
    if (webView_) webView_->executeEditingCommand(kit::EditingCommand::Copy);
}

void MacDocument::webAppPaste() {
    if (webView_) webView_->executeEditingCommand(kit::EditingCommand::Paste);
}

void MacDocument::executeTextActionSelector(kit::EditingCommand command, std::string_view jsMessage) {
    // The flag is whatever the page last reported through webAppFocusIsEditableChanged. In an
    // editable field the web view carries out the command on the text; elsewhere the page gets
    // jsMessage and decides what the command means for its own selection.
    if (focusedFieldIsEditable_) {
        if (webView_) webView_->executeEditingCommand(command);
    } else {
        SendToPage(*this, jsMessage);
    }
}

bool MacDocument::webAppAboutCopyToClipboardWithVersion(const Text& version, const Text& shellVersion,
                                                        const Text& mode) {
    // A value the page did not send leaves its label in place with nothing after it, so the text
    // has the same six lines each time.
    const std::string text = "Ostrel Sendral\nVersion: " + version.value_or("") +
                             "\nShell Version: " + shellVersion.value_or("") + "\nOpening mode: " + mode.value_or("") +
                             "\nOperating System: " + MacAppDelegate::getOSVersion() +
                             "\nDevice Model: " + MacAppDelegate::getDeviceModel();
    kit::Pasteboard::shared()->setString(text);
    return true;
}
