// Every incoming message, fed as the JSON text a page posts, reaches exactly
// its delegate operation with its fields read, and writes exactly its log
// lines; names that match nothing are logged and dropped.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BridgeFixture.h"

namespace bridge_test {
namespace {

// One row of the table: a post and everything it must cause. Both lists are compared whole, so a
// second call, a missing one or a changed order fails the row, and an empty list demands that
// nothing happens rather than leaving the matter open.
struct Case {
    // Posted exactly as written, so a row may hold JSON that is not an object or does not parse,
    // such as the one without its closing brace. It points at a string literal, so nothing has to
    // own or free it.
    const char* json;
    // Operations as the recording delegate writes them: name, then arguments. Text stands in
    // quotes without escaping, bytes as hexadecimal ("YQ==" gives bytes[61]), a percentage with
    // one decimal (125 gives 125.0), and an absent or unreadable field as none. A whole message
    // comes with its keys sorted, so a post that starts with msg is expected back as json, msg,
    // undoCount.
    std::vector<std::string> calls;
    // The exact log lines in order. Most broadcasts are expected to log nothing, so a handler that
    // starts to announce one of those fails its row even if the delegate call is still right.
    std::vector<std::string> logs;
};

// Ends with the broadcast prefix, so a row appends only the bare name, as in kReceived +
// "INITIALIZED". It is a std::string because two string literals cannot be joined with +.
const std::string kReceived = "ScriptMessageHandler: received message: nativeBroadcast:";

// One row per message of the table, in its order, then the rows that try the
// field conversions and wrong kinds on a few of them.
const std::vector<Case>& Cases() {
    // Built once, on the first call, and shared by the tests that walk it, so they must not change
    // it. A raw string ends at the first closing parenthesis followed by a quote: in a row ending
    // with "))" the first parenthesis still belongs to the expected text and the second closes the
    // literal. A posted text that contains that pair itself would need a delimiter of its own. Two
    // literals side by side, as in the external sync rows, form one JSON text.
    static const std::vector<Case> cases = {
        {R"({"msg":"nativeBroadcast:INITIALIZED"})", {"webAppIsInitialized()"}, {kReceived + "INITIALIZED"}},
        {R"({"msg":"nativeBroadcast:CONSOLE_LOG","log":"page says hi"})", {}, {"JS log: page says hi"}},
        {R"({"msg":"nativeBroadcast:WELCOME_RECENT_FILE_OPENED","fullPath":"/home/u/Plan.ostrel"})",
         {R"(webAppOpenVeradureAtPath("/home/u/Plan.ostrel"))"}, {kReceived + "WELCOME_RECENT_FILE_OPENED"}},
        {R"({"msg":"nativeBroadcast:WELCOME_OPEN_EXISTING_FILE"})", {"webAppShowOpenDialog()"},
         {kReceived + "WELCOME_OPEN_EXISTING_FILE"}},
        {R"({"msg":"nativeBroadcast:WELCOME_OPEN_EXAMPLE_FILE","exampleName":"Tour","suppressTutorial":true})",
         {R"(webAppOpenExampleVeradure("Tour", true))"}, {kReceived + "WELCOME_OPEN_EXAMPLE_FILE"}},
        {R"({"msg":"nativeBroadcast:FILE_CREATED"})", {"webAppFileCreated()"}, {kReceived + "FILE_CREATED"}},
        {R"({"msg":"nativeBroadcast:PUSH_DATA_TO_NATIVE","json":"{}","undoCount":2})",
         {R"(webAppPushedData({"json":"{}","msg":"nativeBroadcast:PUSH_DATA_TO_NATIVE","undoCount":2}))"}, {}},
        {R"({"msg":"nativeBroadcast:MAJOR_DATA_ERROR_TO_NATIVE"})", {"webAppMajorDataError()"}, {}},
        {R"({"msg":"nativeBroadcast:PUSH_SYNC_CONFIG_TO_NATIVE","syncEnabled":false})",
         {R"(webAppPushedSyncConfig({"msg":"nativeBroadcast:PUSH_SYNC_CONFIG_TO_NATIVE","syncEnabled":false}))"}, {}},
        {R"({"msg":"nativeBroadcast:SAVE_CUSTOM_TEMPLATE_DATA","json":"{\"a\":1}","name":"Mine"})",
         {R"(webAppSaveCustomTemplateData("{"a":1}", "Mine"))"}, {}},
        {R"({"msg":"nativeBroadcast:REQUEST_CUSTOM_TEMPLATE_INDEX"})", {"webAppRequestCustomTemplateIndex()"}, {}},
        {R"({"msg":"nativeBroadcast:REQUEST_CUSTOM_TEMPLATE","name":"Mine"})",
         {R"(webAppRequestCustomTemplateData("Mine"))"}, {}},
        {R"({"msg":"nativeBroadcast:UPDATE_EXTERNAL_SYNC","syncExternalRepresentation":"{}","ignoredIds":"a,b",)"
         R"("narrativeFolderId":"N","changedContentIds":"c"})",
         {R"(webAppUpdateExternalRep("{}", "a,b", "N", "c"))"}, {}},
        {R"({"msg":"nativeBroadcast:UPDATE_NATIVE_MENUS","enabledAddTypes":["event","arc"]})",
         {R"(webAppUpdatedAddTypes(["event","arc"]))"}, {}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":125})",
         {"webAppUpdatedFontPercentage(125.0)"}, {}},
        {R"({"msg":"nativeBroadcast:UPDATE_INSPECTOR_BEHAVIOR","inspectorBehavior":"Automatic","rightPanelMode":"x"})",
         {R"(webAppUpdatedInspectorBehavior("Automatic", "x"))"}, {}},
        {R"({"msg":"nativeBroadcast:APP_STATE_CHANGED","isSyncOpen":true})",
         {R"(webAppStateChanged({"isSyncOpen":true,"msg":"nativeBroadcast:APP_STATE_CHANGED"}))"}, {}},
        {R"({"msg":"nativeBroadcast:PREFERENCES_CHANGED","skin":"Dark"})",
         {R"(webPreferencesChanged({"msg":"nativeBroadcast:PREFERENCES_CHANGED","skin":"Dark"}))"}, {}},
        {R"({"msg":"nativeBroadcast:PUSH_TYPES_TO_NATIVE","types":[{"id":"t1","label":"Event"}]})",
         {R"(webAppUpdatedTypes([{"id":"t1","label":"Event"}]))"}, {}},
        {R"({"msg":"nativeBroadcast:PUSH_MINDMAPS_TO_NATIVE","mindmaps":[{"id":"m1","label":"Plot"}]})",
         {R"(webAppUpdatedMindmaps([{"id":"m1","label":"Plot"}]))"}, {}},
        {R"({"msg":"nativeBroadcast:PRINT_DATA","pdfData":"JVBERg==","pageInfo":{"pages":2}})",
         {R"(webAppPrintPdfData(bytes[25504446], {"pages":2}))"}, {}},
        {R"({"msg":"nativeBroadcast:REQUEST_PRINT_IMAGES","urls":["ostrelEmbedded://attachments/A1"]})",
         {R"(webAppRequestImage("ostrelEmbedded://attachments/A1"))"}, {}},
        {R"({"msg":"nativeBroadcast:SETTINGS_OPENED"})", {"webAppModalOpened()"}, {}},
        {R"({"msg":"nativeBroadcast:SETTINGS_CLOSED"})", {"webAppModalClosed()"}, {}},
        {R"({"msg":"nativeBroadcast:PREFERENCES_OPENED"})", {"webAppModalOpened()"}, {}},
        {R"({"msg":"nativeBroadcast:PREFERENCES_CLOSED"})", {"webAppModalClosed()"}, {}},
        {R"({"msg":"nativeBroadcast:BACKUP_MODAL_OPENED"})", {"webAppModalOpened()"}, {}},
        {R"({"msg":"nativeBroadcast:BACKUP_MODAL_CLOSED"})", {"webAppModalClosed()"}, {}},
        {R"({"msg":"nativeBroadcast:FILE_CONFLICT_MODAL_OPENED"})", {"webAppFileConflictModalOpened()"}, {}},
        {R"({"msg":"nativeBroadcast:FILE_CONFLICT_MODAL_CLOSED"})", {"webAppFileConflictModalClosed()"}, {}},
        {R"({"msg":"nativeBroadcast:ABOUT_OPENED"})", {"webAppModalOpened()"}, {}},
        {R"({"msg":"nativeBroadcast:ABOUT_CLOSED"})", {"webAppModalClosed()"}, {}},
        {R"({"msg":"nativeBroadcast:FILE_VERSION_OPENED"})", {"webAppModalOpened()"}, {}},
        {R"({"msg":"nativeBroadcast:FILE_VERSION_CLOSED"})", {"webAppModalClosed()"}, {}},
        {R"({"msg":"nativeBroadcast:SAMPLE_OPENED"})", {"webAppModalOpened()"}, {}},
        {R"({"msg":"nativeBroadcast:SAMPLE_CLOSED"})", {"webAppModalClosed()"}, {}},
        {R"({"msg":"nativeBroadcast:UPDATE_OPENED"})", {"webAppModalOpened()"}, {}},
        {R"({"msg":"nativeBroadcast:UPDATE_CLOSED"})", {"webAppUpdateModalClosed()"}, {}},
        {R"({"msg":"nativeBroadcast:EDIT_MODE_ENTERED"})", {"webAppEditModeEntered()"}, {}},
        {R"({"msg":"nativeBroadcast:EDIT_MODE_EXITED"})", {"webAppEditModeExited()"}, {}},
        {R"({"msg":"nativeBroadcast:BROWSE_SYNC_FOLDER"})", {"webAppBrowseForSync()"}, {}},
        {R"({"msg":"nativeBroadcast:REQUEST_ULYSSES_TREE"})", {"webAppRequestUlyssesTree()"}, {}},
        {R"({"msg":"nativeBroadcast:SYNC_RELOAD_REQUIRED"})", {"webAppSyncReloadRequired()"}, {}},
        {R"({"msg":"nativeBroadcast:BROWSE_TO_ADD_IMAGE","attachmentId":"A1"})",
         {R"(webAppBrowseToAddImageWithAttachmentId("A1"))"}, {}},
        {R"({"msg":"nativeBroadcast:BROWSE_TO_ADD_IMAGE_FROM_PHOTOS","attachmentId":"A2"})",
         {R"(webAppBrowseToAddImageFromPhotosWithAttachmentId("A2"))"}, {}},
        {R"({"msg":"nativeBroadcast:BROWSE_TO_ADD_ATTACHMENT","attachmentId":"A3"})",
         {R"(webAppBrowseToAddAttachmentWithAttachmentId("A3"))"}, {}},
        {R"({"msg":"nativeBroadcast:BROWSE_TO_ADD_LINK"})", {"webAppBrowseToAddLink()"}, {}},
        {R"({"msg":"nativeBroadcast:BROWSE_TO_ADD_IMAGE_LINK"})", {"webAppBrowseToAddImageLink()"}, {}},
        {R"({"msg":"nativeBroadcast:OPEN_EXTERNAL_LINK","path":"local:///tmp/a.pdf"})",
         {R"(webAppOpenExternalLinkAtPath("local:///tmp/a.pdf"))"}, {}},
        {R"({"msg":"nativeBroadcast:OPEN_ATTACHMENT","attachmentId":"A4"})", {R"(webAppOpenAttachmentWithId("A4"))"}, {}},
        {R"({"msg":"nativeBroadcast:CONVERT_PATHS_TO_RELATIVE","paths":"{\"k\":\"local:///a\"}"})",
         {R"(webAppConvertPathsToRelative("{"k":"local:///a"}"))"}, {}},
        {R"({"msg":"nativeBroadcast:CONVERT_PATHS_TO_ABSOLUTE","paths":"{\"k\":\"relative://YQ==\"}"})",
         {R"(webAppConvertPathsToAbsolute("{"k":"relative://YQ=="}"))"}, {}},
        {R"({"msg":"nativeBroadcast:EDIT_COPY"})", {"webAppCopy()"}, {}},
        {R"({"msg":"nativeBroadcast:EDIT_PASTE"})", {"webAppPaste()"}, {}},
        {R"({"msg":"nativeBroadcast:EDIT_CUT"})", {"webAppCut()"}, {}},
        {R"({"msg":"nativeBroadcast:FILE_CLOSE"})", {"webAppCloseFile()"}, {kReceived + "FILE_CLOSE"}},
        {R"({"msg":"nativeBroadcast:UPGRADE_WIZARD_CANCELLED"})", {"webAppUpgradeWizardCancelled()"},
         {kReceived + "UPGRADE_WIZARD_CANCELLED"}},
        {R"({"msg":"nativeBroadcast:FILE_CLOSE_AND_DELETE"})", {"webAppCloseAndDeleteFile()"},
         {kReceived + "FILE_CLOSE_AND_DELETE"}},
        {R"({"msg":"nativeBroadcast:FILE_CLOSE_AND_DELETE_IF_EMPTY"})", {"webAppCloseAndDeleteFileIfEmpty()"},
         {kReceived + "FILE_CLOSE_AND_DELETE_IF_EMPTY"}},
        {R"({"msg":"nativeBroadcast:EXPORT_DATA_CSV","data":"a;b","delimiter":";"})",
         {R"(webAppExportCsvData("a;b", ";"))"}, {}},
        {R"({"msg":"nativeBroadcast:EXPORT_DATA_IMAGE","data":"iVBO","format":"png"})",
         {R"(webAppExportImageData(bytes[89504e], "png"))"}, {}},
        {R"({"msg":"nativeBroadcast:EXPORT_DATA_TSF","data":"{\"v\":1}"})", {R"(webAppExportTsfData("{"v":1}"))"}, {}},
        {R"({"msg":"nativeBroadcast:SHOW_ALERT_DIALOG","title":"T","message":"M"})",
         {R"(webAppShowAlertDialogWithTitle("T", "M"))"}, {}},
        {R"({"msg":"nativeBroadcast:SHOW_OK_CANCEL_DIALOG","title":"T","message":"M"})",
         {R"(webAppShowOkCancelDialogWithTitle("T", "M"))"}, {}},
        {R"({"msg":"nativeBroadcast:SHOW_YES_NO_DIALOG","title":"T","message":"M"})",
         {R"(webAppShowYesNoDialogWithTitle("T", "M"))"}, {}},
        {R"({"msg":"nativeBroadcast:SHOW_YES_NO_CANCEL_DIALOG","title":"T","message":"M"})",
         {R"(webAppShowYesNoCancelDialogWithTitle("T", "M"))"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":true})", {"webAppFocusIsEditableChanged(true)"}, {}},
        {R"({"msg":"nativeBroadcast:CHECK_FOR_UPDATE"})", {"webAppCheckForUpdate()"}, {}},
        {R"({"msg":"nativeBroadcast:DOWNLOAD_UPDATE"})", {"webAppDownloadUpdate()"}, {}},
        {R"({"msg":"nativeBroadcast:INSTALL_UPDATE_NOW"})", {"webAppInstallUpdate()"}, {}},
        {R"({"msg":"nativeBroadcast:RELEASE_NOTES_READ"})", {"webAppReleaseNotesRead()"}, {}},
        {R"({"msg":"nativeBroadcast:REQUEST_BACKUP_DATA"})", {"webAppRequestBackupData()"}, {}},
        {R"({"msg":"nativeBroadcast:RESTORE_BACKUP","origPath":"/a.ostrel","backupFile":"/b/1.ostrel"})",
         {R"(webAppRestoreBackupForOriginalPath("/a.ostrel", "/b/1.ostrel"))"}, {}},
        {R"({"msg":"nativeBroadcast:DELETE_ALL_BUT_LATEST_BACKUP_FOR_FILE","filepath":"/a.ostrel"})",
         {R"(webAppDeleteAllButLatestBackupForFile("/a.ostrel"))"}, {}},
        {R"({"msg":"nativeBroadcast:DELETE_ALL_BACKUPS_FOR_FILE","filepath":"/a.ostrel"})",
         {R"(webAppDeleteAllBackupsForFile("/a.ostrel"))"}, {}},
        {R"({"msg":"nativeBroadcast:IMPORT_CUSTOM_TEMPLATE"})", {"webAppImportCustomTemplate()"}, {}},
        {R"({"msg":"nativeBroadcast:EXPORT_CUSTOM_TEMPLATE","name":"Mine"})", {R"(webAppExportCustomTemplate("Mine"))"}, {}},
        {R"({"msg":"nativeBroadcast:DELETE_CUSTOM_TEMPLATE","name":"Mine"})", {R"(webAppDeleteCustomTemplate("Mine"))"}, {}},
        {R"({"msg":"nativeBroadcast:RETRIEVE_WEBSITE_UPDATES"})", {"webAppRetrieveWebsiteUpdates()"}, {}},
        {R"({"msg":"nativeBroadcast:USER_INITIATED_CHECK_FOR_LICENSED_UPDATE"})", {"webAppCheckForLicensedUpdate()"}, {}},
        {R"({"msg":"nativeBroadcast:QUIT_APPLICATION"})", {"webAppQuitApplication()"}, {}},
        {R"({"msg":"nativeBroadcast:TRACK_EVENT","name":"x"})", {}, {}},
        {R"({"msg":"nativeBroadcast:TRACK_EVENT_GA4","name":"x","parameters":"{}"})", {}, {}},
        {R"({"msg":"nativeBroadcast:TRACK_EVENTS_GA4","events":"[]"})", {}, {}},
        {R"({"msg":"nativeBroadcast:MARK_TUTORIAL_STEPS_COMPLETE","stepIds":"s1"})", {}, {}},
        {R"({"msg":"nativeBroadcast:SILENCE_TUTORIAL","silenced":true})", {}, {}},
        {R"({"msg":"nativeBroadcast:ABOUT_COPY_TO_CLIPBOARD","version":"3.4.1","shellVersion":"3.0.2","mode":"editor"})",
         {R"(webAppAboutCopyToClipboardWithVersion("3.4.1", "3.0.2", "editor"))"}, {}},
        {R"({"msg":"nativeBroadcast:SAMPLE_LOADED"})", {"webAppSampleLoaded()"}, {kReceived + "SAMPLE_LOADED"}},
        {R"({"msg":"nativeBroadcast:RESOLVE_CONFLICT_CHOOSING_VERSIONS","versions":"v1"})",
         {R"(webAppResolveConflictsChoosingVersions("v1"))"}, {}},
        {R"({"msg":"nativeBroadcast:CANCEL_CONFLICT_RESOLUTION"})", {"webAppCancelConflictResolution()"}, {}},

        // Missing and empty paths and names end the handler without a call.
        {R"({"msg":"nativeBroadcast:WELCOME_RECENT_FILE_OPENED","fullPath":""})", {},
         {kReceived + "WELCOME_RECENT_FILE_OPENED"}},
        {R"({"msg":"nativeBroadcast:WELCOME_RECENT_FILE_OPENED"})", {}, {kReceived + "WELCOME_RECENT_FILE_OPENED"}},
        {R"({"msg":"nativeBroadcast:WELCOME_OPEN_EXAMPLE_FILE","exampleName":""})", {},
         {kReceived + "WELCOME_OPEN_EXAMPLE_FILE"}},
        {R"({"msg":"nativeBroadcast:WELCOME_OPEN_EXAMPLE_FILE","exampleName":"Tour"})",
         {R"(webAppOpenExampleVeradure("Tour", false))"}, {kReceived + "WELCOME_OPEN_EXAMPLE_FILE"}},
        // Absent fields pass as none.
        {R"({"msg":"nativeBroadcast:SHOW_ALERT_DIALOG","title":"only a title"})",
         {R"(webAppShowAlertDialogWithTitle("only a title", none))"}, {}},
        {R"({"msg":"nativeBroadcast:PRINT_DATA"})", {"webAppPrintPdfData(none, none)"}, {}},
        {R"({"msg":"nativeBroadcast:CONSOLE_LOG"})", {}, {"JS log: (null)"}},
        {R"({"msg":"nativeBroadcast:CONSOLE_LOG","log":{"n":1}})", {}, {R"(JS log: {"n":1})"}},
        // Fields of another kind than expected read as none, never as a crash.
        {R"({"msg":"nativeBroadcast:WELCOME_RECENT_FILE_OPENED","fullPath":7})", {},
         {kReceived + "WELCOME_RECENT_FILE_OPENED"}},
        {R"({"msg":"nativeBroadcast:WELCOME_OPEN_EXAMPLE_FILE","exampleName":{"a":1},"suppressTutorial":true})", {},
         {kReceived + "WELCOME_OPEN_EXAMPLE_FILE"}},
        {R"({"msg":"nativeBroadcast:SAVE_CUSTOM_TEMPLATE_DATA","json":{"a":1},"name":["Mine"]})",
         {"webAppSaveCustomTemplateData(none, none)"}, {}},
        {R"({"msg":"nativeBroadcast:UPDATE_EXTERNAL_SYNC","syncExternalRepresentation":null,"ignoredIds":1.5,)"
         R"("narrativeFolderId":true,"changedContentIds":[]})",
         {"webAppUpdateExternalRep(none, none, none, none)"}, {}},
        {R"({"msg":"nativeBroadcast:UPDATE_NATIVE_MENUS","enabledAddTypes":{"event":true}})",
         {"webAppUpdatedAddTypes(none)"}, {}},
        {R"({"msg":"nativeBroadcast:PUSH_TYPES_TO_NATIVE","types":"event"})", {"webAppUpdatedTypes(none)"}, {}},
        // A percentage may also come as decimal text.
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":"150"})",
         {"webAppUpdatedFontPercentage(150.0)"}, {}},
        {R"({"msg":"nativeBroadcast:UPDATE_FONT_PERCENTAGE","fontPercentage":[150]})",
         {"webAppUpdatedFontPercentage(none)"}, {}},
        {R"({"msg":"nativeBroadcast:PRINT_DATA","pdfData":42,"pageInfo":[1]})", {"webAppPrintPdfData(none, none)"}, {}},
        {R"({"msg":"nativeBroadcast:REQUEST_PRINT_IMAGES","urls":{"a":"ostrelEmbedded://attachments/A1"}})", {}, {}},
        // Bytes are strict standard Base64; anything else reads as none.
        {R"({"msg":"nativeBroadcast:PRINT_DATA","pdfData":""})", {"webAppPrintPdfData(bytes[], none)"}, {}},
        {R"({"msg":"nativeBroadcast:PRINT_DATA","pdfData":"QUJD=="})", {"webAppPrintPdfData(none, none)"}, {}},
        {R"({"msg":"nativeBroadcast:PRINT_DATA","pdfData":"QUI"})", {"webAppPrintPdfData(none, none)"}, {}},
        {R"({"msg":"nativeBroadcast:PRINT_DATA","pdfData":"QU=B"})", {"webAppPrintPdfData(none, none)"}, {}},
        {R"({"msg":"nativeBroadcast:PRINT_DATA","pdfData":"QU I="})", {"webAppPrintPdfData(none, none)"}, {}},
        {R"({"msg":"nativeBroadcast:PRINT_DATA","pdfData":"QU-_"})", {"webAppPrintPdfData(none, none)"}, {}},
        {R"({"msg":"nativeBroadcast:EXPORT_DATA_IMAGE","data":"YQ==","format":5})",
         {R"(webAppExportImageData(bytes[61], none))"}, {}},
        // Booleans: false, zero, null and absent are NO; true, other numbers
        // and texts starting Y, y, T, t or 1-9 are YES.
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED"})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":null})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":false})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":0})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":0.0})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":-3})", {"webAppFocusIsEditableChanged(true)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":0.5})", {"webAppFocusIsEditableChanged(true)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":"true"})", {"webAppFocusIsEditableChanged(true)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":"false"})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":"Yes"})", {"webAppFocusIsEditableChanged(true)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":"no"})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":"9 lives"})", {"webAppFocusIsEditableChanged(true)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":"0"})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":""})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:FOCUS_CHANGED","isEditable":[true]})", {"webAppFocusIsEditableChanged(false)"}, {}},
        {R"({"msg":"nativeBroadcast:WELCOME_OPEN_EXAMPLE_FILE","exampleName":"Tour","suppressTutorial":"t"})",
         {R"(webAppOpenExampleVeradure("Tour", true))"}, {kReceived + "WELCOME_OPEN_EXAMPLE_FILE"}},
        // Names that match nothing, and bodies without a text "msg".
        {R"({"msg":"nativeBroadcast:initialized"})", {},
         {"ScriptMessageHandler: Unknown message received: nativeBroadcast:initialized"}},
        {R"({"msg":"nativeBroadcast:INITIALIZED "})", {},
         {"ScriptMessageHandler: Unknown message received: nativeBroadcast:INITIALIZED "}},
        {R"({"msg":"nativeComms:UNDO"})", {}, {"ScriptMessageHandler: Unknown message received: nativeComms:UNDO"}},
        {R"({"log":"no name"})", {}, {"ScriptMessageHandler: Unknown message received: (null)"}},
        {R"({"msg":12})", {}, {"ScriptMessageHandler: Unknown message received: 12"}},
        {R"({"msg":["nativeBroadcast:INITIALIZED"]})", {},
         {R"(ScriptMessageHandler: Unknown message received: ["nativeBroadcast:INITIALIZED"])"}},
        {R"(["nativeBroadcast:INITIALIZED"])", {}, {"ScriptMessageHandler: Unknown message received: (null)"}},
        {R"("nativeBroadcast:INITIALIZED")", {}, {"ScriptMessageHandler: Unknown message received: (null)"}},
        {R"(null)", {}, {"ScriptMessageHandler: Unknown message received: (null)"}},
        {R"({"msg":"nativeBroadcast:INITIALIZED")", {}, {"ScriptMessageHandler: Unknown message received: (null)"}},
    };
    // Handing out a reference is sound because the static vector lives until the program ends, and
    // so do the references to its rows in the loops below.
    return cases;
}

// Adds nothing to the fixture but gives the tests their suite name. GoogleTest builds a new
// fixture object for each test, so a delegate dropped, replaced or left with recorded calls in one
// test does not carry over through these members to the next.
class IncomingMessageTest : public BridgeFixture {};

// Walks the whole table through the script message channel with one delegate and one view. Each
// row is judged alone, after the records are emptied, while the set of names and the evaluated
// scripts are judged once for the entire walk.
TEST_F(IncomingMessageTest, EveryMessageReachesItsOperationWithItsFields) {
    // A set, because many rows repeat a name: FOCUS_CHANGED has over a dozen rows for its boolean
    // forms and still counts once.
    std::set<std::string> names;
    for (const Case& c : Cases()) {
        // Puts the posted JSON into each failure message of this pass; without it a failed
        // comparison would not tell which row it came from.
        SCOPED_TRACE(c.json);
        // Judged from what the row expects, not from what the handler did, so a handler that
        // wrongly rejects a known name cannot lower the count below. Only the first expected line
        // is looked at, which is enough because the rows for unknown messages expect a single
        // line.
        const bool unknown = !c.logs.empty() && c.logs[0].find("Unknown message") != std::string::npos;
        // The value is parsed a second time here just to learn the name. Rows for unknown messages
        // are left out, otherwise a misspelt name such as "nativeBroadcast:initialized" would
        // raise the count. The object check comes before the member is read, since an array, a
        // bare text or null has no msg member.
        if (auto value = ParseForTest(c.json); !unknown && value && value->isObject()) {
            names.insert((*value)["msg"].asString());
        }
        // The recorder keeps adding to its list, so without this the second row would also see the
        // call of the first and fail.
        delegate->calls.clear();
        // Done before the post, so that the lines compared below are the ones this row caused.
        ClearLog();
        // An assertion that ends the test, unlike the two comparisons after it: if the post itself
        // is not accepted, the records say nothing about the handler, and the remaining rows would
        // only repeat the failure. Rows with unknown names or broken JSON must be accepted here as
        // well; they are dropped later.
        ASSERT_TRUE(view->postScriptMessage("nativeCommsBroadcast", c.json));
        // For a row without calls this is the proof that the message was dropped, since the list
        // was emptied just before the post.
        EXPECT_EQ(delegate->calls, c.calls);
        // Compares every line, so it also catches an additional complaint beside the right one,
        // for example about a field of an unexpected kind, which the table expects to pass
        // silently.
        EXPECT_EQ(LogLines(), c.logs);
    }
    // Every name of the table was tried.
    EXPECT_EQ(names.size(), 90u);
    // Nothing clears this list in the loop, so it covers every row at once: handling a message
    // must not by itself run a script in the page. Answers to the page are no part of what these
    // rows expect.
    EXPECT_TRUE(view->evaluatedScripts().empty());
}

// Runs the same table with nobody to call. The log lines must stay the same, which shows that they
// do not depend on a delegate being there, with a single message that has one line more to say.
TEST_F(IncomingMessageTest, WithoutADelegateOnlyTheLogLinesRemain) {
    // Only the fixture's reference is given up; the handler is not told. The complaint expected
    // below can come only if the handler does not keep the delegate alive itself and notices on
    // each message that it is gone.
    delegate.reset();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.json);
        ClearLog();
        // The result is left unchecked, because the test above already demands that each of these
        // rows is accepted.
        view->postScriptMessage("nativeCommsBroadcast", c.json);
        // A copy, since the table is shared and constant, and the line added for one row must not
        // show up in another.
        std::vector<std::string> expected = c.logs;
        const std::string json = c.json;
        // Looks for the name in the raw text, so it finds both rows that use it: the one with a
        // list of addresses and the one whose urls field is an object. The complaint is therefore
        // expected whatever kind the field has, although with a delegate present neither row logs
        // anything.
        if (json.find("REQUEST_PRINT_IMAGES") != std::string::npos) {
            expected.push_back("ERROR: Web app will expect images coming back but no delegate to respond!");
        }
        // The added line is expected last, but for the print image rows it is also the only one,
        // as their list in the table is empty.
        EXPECT_EQ(LogLines(), expected);
    }
}

// A delegate with only the required operations, as a document window lacks
// some optional ones: their messages are dropped without a log line.
class RequiredOnlyDelegate : public RecordingDelegate {
public:
    // Names the interface's own version explicitly, which passes over the recording override in
    // between. The call thus leaves no trace in calls, and the handler gets the same result as
    // from a delegate that never defined the operation. The two overrides below work alike.
    bool webAppCloseFile() override { return ScriptMessageHandlerDelegate::webAppCloseFile(); }
    bool webAppQuitApplication() override { return ScriptMessageHandlerDelegate::webAppQuitApplication(); }
    bool webAppEditModeEntered() override { return ScriptMessageHandlerDelegate::webAppEditModeEntered(); }
};

// Posts the messages of the three operations that the delegate above hands back to the interface,
// and expects neither a recorded call nor a complaint in the log.
TEST_F(IncomingMessageTest, AnOperationTheDelegateLacksDropsItsMessage) {
    // Kept in a local variable for the whole test, because the handler may not be the one that
    // keeps its delegate alive, as the test without a delegate shows.
    auto lacking = std::make_shared<RequiredOnlyDelegate>();
    handler->setDelegate(lacking);
    // These names must match the overrides in the class above. A name without its override would
    // reach the recorder and fail the next check.
    for (const char* name : {"FILE_CLOSE", "QUIT_APPLICATION", "EDIT_MODE_ENTERED"}) {
        ClearLog();
        // Puts the JSON together from three pieces, so FILE_CLOSE becomes
        // {"msg":"nativeBroadcast:FILE_CLOSE"}. The first piece has to be a std::string, since +
        // does not join a literal and a character pointer.
        Post(std::string(R"({"msg":"nativeBroadcast:)") + name + "\"}");
        // The list is not cleared between passes; it has to stay empty throughout, so nothing is
        // lost by that.
        EXPECT_TRUE(lacking->calls.empty()) << name;
        // FILE_CLOSE announces itself on arrival, before it matters whether the operation exists,
        // so its usual line stays. The other two log nothing in the table either, so here they
        // must be dropped in silence.
        const std::vector<std::string> logged =
            std::string(name) == "FILE_CLOSE" ? std::vector<std::string>{kReceived + "FILE_CLOSE"} : std::vector<std::string>{};
        EXPECT_EQ(LogLines(), logged) << name;
    }
}

// Hands over a value that is already parsed, as this channel does, and expects the same call and
// the same log line as the first row of the table.
TEST_F(IncomingMessageTest, TheDataServerChannelReachesTheSameDispatcher) {
    auto message = ParseForTest(R"({"msg":"nativeBroadcast:INITIALIZED"})");
    // Ends the test if the text did not parse, because the value is dereferenced two lines further
    // on.
    ASSERT_TRUE(message);
    // Calls through the interface rather than the handler's own type, so the test also fails to
    // compile if the handler stops being a DataServerDelegate.
    DataServerDelegate& listener = *handler;
    listener.handleMessageFromJavascriptApp(*message);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"webAppIsInitialized()"});
    EXPECT_EQ(LogLines(), std::vector<std::string>{kReceived + "INITIALIZED"});
}

// Changes only the address of the page that posts, with one and the same message, so any
// difference in the outcome comes from the address alone.
TEST_F(IncomingMessageTest, ScriptMessagesAreTakenOnlyFromTheApplicationsPages) {
    struct Page {
        const char* uri;
        // Whether a post from this address must reach the delegate.
        bool taken;
    };
    // The accepted rows show that letter case does not matter in scheme and host, and that a query
    // may follow. The refused ones each break a simpler check: the application's address inside
    // another address's path defeats a search anywhere in the text, "editorial" defeats a prefix
    // test for "editor" without the slash after it, and ostrelEmbedded is a different scheme with
    // a similar beginning. An empty address is refused as well.
    const Page pages[] = {
        {"ostrelApp://editor/index.html?docId=D1", true},
        {"ostrelapp://reader/index.html?docId=D1", true},
        {"OSTRELAPP://EDITOR/index.html", true},
        {"https://example.com/ostrelapp://editor/", false},
        {"ostrelapp://editorial/index.html", false},
        {"ostrelEmbedded://attachments/A1", false},
        {"", false},
    };
    for (const Page& page : pages) {
        // Must come before the post, because the handler judges the address the view has when the
        // message arrives.
        view->setUri(page.uri);
        delegate->calls.clear();
        ClearLog();
        // This message suits the check because, according to the table, it causes one call and no
        // log line when it is taken.
        Post(R"({"msg":"nativeBroadcast:EDIT_COPY"})");
        // The count is enough here; the table test already compares the text of the call. The
        // address is added to the message because this loop sets no trace.
        EXPECT_EQ(delegate->calls.size(), page.taken ? 1u : 0u) << page.uri;
        if (!page.taken) {
            // A refused post must leave one line, so that it does not vanish unnoticed. Its
            // wording is left open here.
            EXPECT_EQ(LogLines().size(), 1u) << page.uri;
        }
    }
}

}  // namespace
}  // namespace bridge_test
