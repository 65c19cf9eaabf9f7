/*
 * Turns delegate calls into text that a test can compare with plain strings. Each override of the
 * recording delegate hands its name and arguments to Call, which formats every argument through
 * the matching Arg overload and joins them, and the line is appended to one list in the order of
 * the calls. Absent optional values are written differently from empty ones, so a test can tell
 * them apart. The list has no lock, so the delegate must be called and read on one thread, or with
 * the test's own synchronisation.
 */
#pragma once
// Shared pieces of the bridge tests: a delegate that writes every call down as
// one line of text, and a fixture with a headless web view showing the
// application's page.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "WebBridge/ScriptMessageHandler.h"
#include "kit/headless/HeadlessWebView.h"

namespace bridge_test {

using Bytes = ScriptMessageHandlerDelegate::Bytes;
using Text = ScriptMessageHandlerDelegate::Text;

// An empty indentation makes JsonCpp write the value on one line without padding, for example
// {"a":1}. JsonCpp keeps object members sorted by key, so the text does not depend on the order in
// which the page sent them.
inline std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// The quotes keep the cases apart: an absent text is none, an empty one is "" and a text spelling
// the word is "none". Quotes inside the text are not escaped.
inline std::string Arg(const Text& text) { return text ? "\"" + *text + "\"" : "none"; }
inline std::string Arg(const std::string& text) { return "\"" + text + "\""; }
// A character pointer converts to bool before it converts to std::string, so a bare string literal
// passed to Arg would land here and come out as true. Wrap literals in std::string first.
inline std::string Arg(bool value) { return value ? "true" : "false"; }
inline std::string Arg(const Json::Value& value) { return Compact(value); }
// An absent value is none, whereas a value that is present and holds JSON null is written as null.
inline std::string Arg(const std::optional<Json::Value>& value) { return value ? Compact(*value) : "none"; }
// Goes through Json::Value so that numbers are written as they are inside messages: 12.5 becomes
// 12.5, and no number becomes none.
inline std::string Arg(std::optional<double> value) {
    if (!value) return "none";
    Json::Value number(*value);
    return Compact(number);
}
// Writes two lower-case hex digits for each byte, so the bytes 0x0f and 0xa0 give bytes[0fa0]. An
// empty block gives bytes[] and an absent one none.
inline std::string Arg(const std::optional<Bytes>& bytes) {
    if (!bytes) return "none";
    static const char kHex[] = "0123456789abcdef";
    std::string out = "bytes[";
    for (std::uint8_t b : *bytes) {
        // The high half goes first. The byte is unsigned, so the shift yields 0 to 15 and stays
        // within the table.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out + "]";
}

// Builds a line such as webAppExportCsvData("a;b", none), or webAppCut() when there are no
// arguments. An Arg overload for a standard type must be declared above this template, because
// lookup at the point of use searches only the namespaces of the argument's own type.
template <typename... Args>
std::string Call(const char* name, const Args&... args) {
    std::string line = std::string(name) + "(";
    // The fold below runs over the arguments from left to right. This flag is true for the first
    // one alone, so the separator goes between arguments and not before them.
    bool first = true;
    ((line += (first ? "" : ", ") + Arg(args), first = false), ...);
    return line + ")";
}

// Implements every operation, required and optional, and records each call.
// Image requests are kept so that tests can answer them.
class RecordingDelegate : public ScriptMessageHandlerDelegate {
public:
    // One line per call, oldest first. Tests may compare the whole list, which also shows calls
    // that were not expected.
    std::vector<std::string> calls;
    // Holds the completion beyond the call that brought it, so a test can answer late, in another
    // order or not at all.
    struct ImageRequest {
        std::string url;
        ImageCompletion completion;
    };
    // Filled in step with the webAppRequestImage lines: the second such line in calls belongs to
    // the entry at index 1.
    std::vector<ImageRequest> imageRequests;

    void webAppIsInitialized() override { calls.push_back(Call("webAppIsInitialized")); }
    void webAppFileCreated() override { calls.push_back(Call("webAppFileCreated")); }
    // The message is written out in full as JSON at the time of the call, so later changes to it
    // do not alter the record.
    void webAppPushedData(const Json::Value& m) override { calls.push_back(Call("webAppPushedData", m)); }
    void webAppMajorDataError() override { calls.push_back(Call("webAppMajorDataError")); }
    void webAppPushedSyncConfig(const Json::Value& m) override { calls.push_back(Call("webAppPushedSyncConfig", m)); }
    void webAppSaveCustomTemplateData(const Text& json, const Text& name) override {
        calls.push_back(Call("webAppSaveCustomTemplateData", json, name));
    }
    void webAppRequestCustomTemplateData(const Text& name) override {
        calls.push_back(Call("webAppRequestCustomTemplateData", name));
    }
    void webAppRequestCustomTemplateIndex() override { calls.push_back(Call("webAppRequestCustomTemplateIndex")); }
    void webAppImportCustomTemplate() override { calls.push_back(Call("webAppImportCustomTemplate")); }
    void webAppExportCustomTemplate(const Text& name) override { calls.push_back(Call("webAppExportCustomTemplate", name)); }
    void webAppDeleteCustomTemplate(const Text& name) override { calls.push_back(Call("webAppDeleteCustomTemplate", name)); }
    // The name is a plain string here, so it is written in quotes and cannot appear as none. A
    // call with the name Intro and the flag set reads webAppOpenExampleVeradure("Intro", true).
    void webAppOpenExampleVeradure(const std::string& name, bool suppress) override {
        calls.push_back(Call("webAppOpenExampleVeradure", name, suppress));
    }
    void webAppSampleLoaded() override { calls.push_back(Call("webAppSampleLoaded")); }
    // The four texts are recorded in parameter order, and absent ones keep their place as none. A
    // handler that swaps two of them therefore yields a different line.
    void webAppUpdateExternalRep(const Text& rep, const Text& ignored, const Text& folder, const Text& changed) override {
        calls.push_back(Call("webAppUpdateExternalRep", rep, ignored, folder, changed));
    }
    void webAppBrowseToAddImageWithAttachmentId(const Text& id) override {
        calls.push_back(Call("webAppBrowseToAddImageWithAttachmentId", id));
    }
    void webAppBrowseToAddAttachmentWithAttachmentId(const Text& id) override {
        calls.push_back(Call("webAppBrowseToAddAttachmentWithAttachmentId", id));
    }
    void webAppBrowseToAddLink() override { calls.push_back(Call("webAppBrowseToAddLink")); }
    void webAppBrowseToAddImageLink() override { calls.push_back(Call("webAppBrowseToAddImageLink")); }
    void webAppOpenExternalLinkAtPath(const Text& path) override {
        calls.push_back(Call("webAppOpenExternalLinkAtPath", path));
    }
    void webAppOpenAttachmentWithId(const Text& id) override { calls.push_back(Call("webAppOpenAttachmentWithId", id)); }
    void webAppConvertPathsToRelative(const Text& paths) override {
        calls.push_back(Call("webAppConvertPathsToRelative", paths));
    }
    void webAppConvertPathsToAbsolute(const Text& paths) override {
        calls.push_back(Call("webAppConvertPathsToAbsolute", paths));
    }
    // The two arguments are independent: the data may be recorded as bytes while the page
    // information is none, or the reverse.
    void webAppPrintPdfData(const std::optional<Bytes>& pdf, const std::optional<Json::Value>& pageInfo) override {
        calls.push_back(Call("webAppPrintPdfData", pdf, pageInfo));
    }
    // Answers nothing itself. The line carries the address alone, since a completion has no text
    // form, and the completion is moved into the stored request.
    void webAppRequestImage(const std::string& url, ImageCompletion completion) override {
        calls.push_back(Call("webAppRequestImage", url));
        imageRequests.push_back({url, std::move(completion)});
    }
    void webAppCut() override { calls.push_back(Call("webAppCut")); }
    void webAppCopy() override { calls.push_back(Call("webAppCopy")); }
    void webAppPaste() override { calls.push_back(Call("webAppPaste")); }

    // From here on the operations return a bool, and Record answers true for them after writing
    // the line. A test that needs the answer false has to override the method in a class of its
    // own.
    bool webAppOpenVeradureAtPath(const std::string& path) override { return Record(Call("webAppOpenVeradureAtPath", path)); }
    bool webAppShowOpenDialog() override { return Record(Call("webAppShowOpenDialog")); }
    bool webAppUpgradeWizardCancelled() override { return Record(Call("webAppUpgradeWizardCancelled")); }
    bool webAppCloseFile() override { return Record(Call("webAppCloseFile")); }
    bool webAppCloseAndDeleteFile() override { return Record(Call("webAppCloseAndDeleteFile")); }
    bool webAppCloseAndDeleteFileIfEmpty() override { return Record(Call("webAppCloseAndDeleteFileIfEmpty")); }
    bool webAppStateChanged(const Json::Value& m) override { return Record(Call("webAppStateChanged", m)); }
    bool webPreferencesChanged(const Json::Value& m) override { return Record(Call("webPreferencesChanged", m)); }
    bool webAppModalOpened() override { return Record(Call("webAppModalOpened")); }
    bool webAppModalClosed() override { return Record(Call("webAppModalClosed")); }
    bool webAppFileConflictModalOpened() override { return Record(Call("webAppFileConflictModalOpened")); }
    bool webAppFileConflictModalClosed() override { return Record(Call("webAppFileConflictModalClosed")); }
    bool webAppUpdateModalClosed() override { return Record(Call("webAppUpdateModalClosed")); }
    bool webAppEditModeEntered() override { return Record(Call("webAppEditModeEntered")); }
    bool webAppEditModeExited() override { return Record(Call("webAppEditModeExited")); }
    bool webAppShowAlertDialogWithTitle(const Text& t, const Text& m) override {
        return Record(Call("webAppShowAlertDialogWithTitle", t, m));
    }
    bool webAppShowOkCancelDialogWithTitle(const Text& t, const Text& m) override {
        return Record(Call("webAppShowOkCancelDialogWithTitle", t, m));
    }
    bool webAppShowYesNoDialogWithTitle(const Text& t, const Text& m) override {
        return Record(Call("webAppShowYesNoDialogWithTitle", t, m));
    }
    bool webAppShowYesNoCancelDialogWithTitle(const Text& t, const Text& m) override {
        return Record(Call("webAppShowYesNoCancelDialogWithTitle", t, m));
    }
    bool webAppUpdatedAddTypes(const std::optional<Json::Value>& v) override { return Record(Call("webAppUpdatedAddTypes", v)); }
    bool webAppUpdatedTypes(const std::optional<Json::Value>& v) override { return Record(Call("webAppUpdatedTypes", v)); }
    bool webAppUpdatedMindmaps(const std::optional<Json::Value>& v) override { return Record(Call("webAppUpdatedMindmaps", v)); }
    // Keeps a missing number apart from zero: the first is recorded as none.
    bool webAppUpdatedFontPercentage(std::optional<double> v) override { return Record(Call("webAppUpdatedFontPercentage", v)); }
    bool webAppUpdatedInspectorBehavior(const Text& b, const Text& mode) override {
        return Record(Call("webAppUpdatedInspectorBehavior", b, mode));
    }
    bool webAppBrowseForSync() override { return Record(Call("webAppBrowseForSync")); }
    bool webAppRequestUlyssesTree() override { return Record(Call("webAppRequestUlyssesTree")); }
    bool webAppSyncReloadRequired() override { return Record(Call("webAppSyncReloadRequired")); }
    bool webAppFocusIsEditableChanged(bool e) override { return Record(Call("webAppFocusIsEditableChanged", e)); }
    bool webAppCheckForUpdate() override { return Record(Call("webAppCheckForUpdate")); }
    bool webAppDownloadUpdate() override { return Record(Call("webAppDownloadUpdate")); }
    bool webAppInstallUpdate() override { return Record(Call("webAppInstallUpdate")); }
    bool webAppReleaseNotesRead() override { return Record(Call("webAppReleaseNotesRead")); }
    bool webAppRequestBackupData() override { return Record(Call("webAppRequestBackupData")); }
    bool webAppRestoreBackupForOriginalPath(const Text& o, const Text& b) override {
        return Record(Call("webAppRestoreBackupForOriginalPath", o, b));
    }
    bool webAppDeleteAllButLatestBackupForFile(const Text& f) override {
        return Record(Call("webAppDeleteAllButLatestBackupForFile", f));
    }
    bool webAppDeleteAllBackupsForFile(const Text& f) override { return Record(Call("webAppDeleteAllBackupsForFile", f)); }
    bool webAppExportCsvData(const Text& d, const Text& delim) override { return Record(Call("webAppExportCsvData", d, delim)); }
    bool webAppExportTsfData(const Text& d) override { return Record(Call("webAppExportTsfData", d)); }
    // The image's bytes are spelled out in hex, so a test sees the decoded content and not just
    // its length.
    bool webAppExportImageData(const std::optional<Bytes>& d, const Text& f) override {
        return Record(Call("webAppExportImageData", d, f));
    }
    bool webAppBrowseToAddImageFromPhotosWithAttachmentId(const Text& id) override {
        return Record(Call("webAppBrowseToAddImageFromPhotosWithAttachmentId", id));
    }
    bool webAppRetrieveWebsiteUpdates() override { return Record(Call("webAppRetrieveWebsiteUpdates")); }
    bool webAppCheckForLicensedUpdate() override { return Record(Call("webAppCheckForLicensedUpdate")); }
    bool webAppQuitApplication() override { return Record(Call("webAppQuitApplication")); }
    bool webAppResolveConflictsChoosingVersions(const Text& v) override {
        return Record(Call("webAppResolveConflictsChoosingVersions", v));
    }
    bool webAppCancelConflictResolution() override { return Record(Call("webAppCancelConflictResolution")); }
    bool webAppAboutCopyToClipboardWithVersion(const Text& v, const Text& s, const Text& m) override {
        return Record(Call("webAppAboutCopyToClipboardWithVersion", v, s, m));
    }

private:
    // Takes the finished line by value and moves it into the list, so the overrides above can
    // record and return in a single expression.
    bool Record(std::string line) {
        calls.push_back(std::move(line));
        return true;
    }
};

}  // namespace bridge_test
