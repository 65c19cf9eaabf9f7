// Every outgoing message reaches the page as one exact statement, with its
// data in the form its row gives; and the sending itself: no data equals empty
// data, nothing goes out after cleanup, evaluation errors are logged.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BridgeFixture.h"
#include "WebBridge/MessageNames.h"
#include "WebBridge/MessagePayloads.h"

namespace bridge_test {
namespace {

namespace O = OutgoingMessage;

// Each value picks one branch of the switch in the table test, which decides both what is sent and
// what is expected. A new value needs its own case there: without one nothing is sent, the
// expected list stays empty, and the row passes without testing anything.
enum class Form { None, Json, Text, TrueFalse, YesNoCancel, Decimal, Identifier };

// Pairs a constant from the header with its name written out by hand, so a changed or mistyped
// constant fails here instead of being compared with itself.
struct Row {
    std::string_view constant;
    const char* wire;
    Form form;
};

// Row order has no effect, because the recorded scripts are cleared before each row. The number of
// rows does matter: the table test ends by comparing the count of distinct names with 121, so
// adding or removing a row means changing that number too.
const Row kRows[] = {
        {O::kAlertPromptResponse, "nativeComms:ALERT_PROMPT_RESPONSE", Form::None},
        {O::kOkCancelPromptResponse, "nativeComms:OK_CANCEL_PROMPT_RESPONSE", Form::TrueFalse},
        {O::kYesNoPromptResponse, "nativeComms:YES_NO_PROMPT_RESPONSE", Form::TrueFalse},
        {O::kYesNoCancelPromptResponse, "nativeComms:YES_NO_CANCEL_PROMPT_RESPONSE", Form::YesNoCancel},
        {O::kAddAttachmentBrowseResult, "nativeComms:ADD_ATTACHMENT_BROWSE_RESULT", Form::Json},
        {O::kAddImageBrowseResult, "nativeComms:ADD_IMAGE_BROWSE_RESULT", Form::Json},
        {O::kAddLinkBrowseResult, "nativeComms:ADD_LINK_BROWSE_RESULT", Form::Json},
        {O::kAddImageLinkBrowseResult, "nativeComms:ADD_IMAGE_LINK_BROWSE_RESULT", Form::Json},
        {O::kConvertLinksToRelativeResult, "nativeComms:CONVERT_LINKS_TO_RELATIVE_RESULT", Form::Json},
        {O::kConvertLinksToAbsoluteResult, "nativeComms:CONVERT_LINKS_TO_ABSOLUTE_RESULT", Form::Json},
        {O::kCustomTemplateIndex, "nativeComms:CUSTOM_TEMPLATE_INDEX", Form::Json},
        {O::kCustomTemplateData, "nativeComms:CUSTOM_TEMPLATE_DATA", Form::Json},
        {O::kBackupDataResult, "nativeComms:BACKUP_DATA_RESULT", Form::Json},
        {O::kPrintDataFromNative, "nativeComms:PRINT_DATA_FROM_NATIVE", Form::Json},
        {O::kWebsiteUpdatesResponse, "nativeComms:WEBSITE_UPDATES_RESPONSE", Form::Json},
        {O::kCheckForLicensedUpdateResponse, "nativeComms:CHECK_FOR_LICENSED_UPDATE_RESPONSE", Form::Json},
        {O::kEnableSentryLog, "nativeComms:ENABLE_SENTRY_LOG", Form::None},
        {O::kPreferenceDataFromNative, "nativeComms:PREFERENCE_DATA_FROM_NATIVE", Form::Json},
        {O::kSetFontServerUrl, "nativeComms:SET_FONT_SERVER_URL", Form::Text},
        {O::kWelcomeUpdateAll, "nativeComms:WELCOME_UPDATE_ALL", Form::Json},
        {O::kDataFromNative, "nativeComms:DATA_FROM_NATIVE", Form::Json},
        {O::kDataUpdateFromNative, "nativeComms:DATA_UPDATE_FROM_NATIVE", Form::Json},
        {O::kV2DataFromNative, "nativeComms:V2_DATA_FROM_NATIVE", Form::Json},
        {O::kStandardDataFromNative, "nativeComms:STANDARD_DATA_FROM_NATIVE", Form::Json},
        {O::kSampleDataFromNative, "nativeComms:SAMPLE_DATA_FROM_NATIVE", Form::Json},
        {O::kShowReleaseNotes, "nativeComms:SHOW_RELEASE_NOTES", Form::Json},
        {O::kSetCompletedTutorialSteps, "nativeComms:SET_COMPLETED_TUTORIAL_STEPS", Form::Text},
        {O::kSetTutorialSilenced, "nativeComms:SET_TUTORIAL_SILENCED", Form::None},
        {O::kSyncBrowseResult, "nativeComms:SYNC_BROWSE_RESULT", Form::Json},
        {O::kSyncDataFromNative, "nativeComms:SYNC_DATA_FROM_NATIVE", Form::Json},
        {O::kSyncFileMissing, "nativeComms:SYNC_FILE_MISSING", Form::None},
        {O::kSyncFileChangedAfterSyncPressed, "nativeComms:SYNC_FILE_CHANGED_AFTER_SYNC_PRESSED", Form::None},
        {O::kUlyssesTreeResult, "nativeComms:ULYSSES_TREE_RESULT", Form::Text},
        {O::kUlyssesAuthRequested, "nativeComms:ULYSSES_AUTH_REQUESTED", Form::None},
        {O::kUlyssesAuthReceived, "nativeComms:ULYSSES_AUTH_RECEIVED", Form::None},
        {O::kExternalSyncUpdateProgress, "nativeComms:EXTERNAL_SYNC_UPDATE_PROGRESS", Form::Json},
        {O::kExternalSyncUpdateResult, "nativeComms:EXTERNAL_SYNC_UPDATE_RESULT", Form::Json},
        {O::kShowPreferences, "nativeComms:SHOW_PREFERENCES", Form::None},
        {O::kShowAbout, "nativeComms:SHOW_ABOUT", Form::None},
        {O::kShowBackup, "nativeComms:SHOW_BACKUP", Form::None},
        {O::kShowSaveTemplateModal, "nativeComms:SHOW_SAVE_TEMPLATE_MODAL", Form::None},
        {O::kFileExportCsv, "nativeComms:FILE_EXPORT_CSV", Form::None},
        {O::kFileExportTsf, "nativeComms:FILE_EXPORT_TSF", Form::None},
        {O::kFileExportImage, "nativeComms:FILE_EXPORT_IMAGE", Form::None},
        {O::kStoreLinksAsRelative, "nativeComms:STORE_LINKS_AS_RELATIVE", Form::None},
        {O::kStoreLinksAsAbsolute, "nativeComms:STORE_LINKS_AS_ABSOLUTE", Form::None},
        {O::kUndo, "nativeComms:UNDO", Form::None},
        {O::kRedo, "nativeComms:REDO", Form::None},
        {O::kOpenSearch, "nativeComms:OPEN_SEARCH", Form::None},
        {O::kOpenSearchAndReplace, "nativeComms:OPEN_SEARCH_AND_REPLACE", Form::None},
        {O::kShowVeradure, "nativeComms:SHOW_VERADURE", Form::None},
        {O::kShowSpreadsheet, "nativeComms:SHOW_SPREADSHEET", Form::None},
        {O::kShowNarrative, "nativeComms:SHOW_NARRATIVE", Form::None},
        {O::kShowOutline, "nativeComms:SHOW_OUTLINE", Form::None},
        {O::kShowSubway, "nativeComms:SHOW_SUBWAY", Form::None},
        {O::kShowRelationships, "nativeComms:SHOW_RELATIONSHIPS", Form::None},
        {O::kShowNewMindmap, "nativeComms:SHOW_NEW_MINDMAP", Form::None},
        {O::kSplitVertically, "nativeComms:SPLIT_VERTICALLY", Form::None},
        {O::kSplitHorizontally, "nativeComms:SPLIT_HORIZONTALLY", Form::None},
        {O::kAddSplitTop, "nativeComms:ADD_SPLIT_TOP", Form::None},
        {O::kAddSplitBottom, "nativeComms:ADD_SPLIT_BOTTOM", Form::None},
        {O::kAddSplitLeft, "nativeComms:ADD_SPLIT_LEFT", Form::None},
        {O::kAddSplitRight, "nativeComms:ADD_SPLIT_RIGHT", Form::None},
        {O::kCloseSplit, "nativeComms:CLOSE_SPLIT", Form::None},
        {O::kCloseOtherSplits, "nativeComms:CLOSE_OTHER_SPLITS", Form::None},
        {O::kExpandParentItem, "nativeComms:EXPAND_PARENT_ITEM", Form::None},
        {O::kCollapseParentItem, "nativeComms:COLLAPSE_PARENT_ITEM", Form::None},
        {O::kExpandAllGroups, "nativeComms:EXPAND_ALL_GROUPS", Form::None},
        {O::kCollapseAllGroups, "nativeComms:COLLAPSE_ALL_GROUPS", Form::None},
        {O::kShowCalendarMarkers, "nativeComms:SHOW_CALENDAR_MARKERS", Form::None},
        {O::kToggleInspector, "nativeComms:TOGGLE_INSPECTOR", Form::None},
        {O::kShowInspectorRangeTab, "nativeComms:SHOW_INSPECTOR_RANGE_TAB", Form::None},
        {O::kShowInspectorConstraintsTab, "nativeComms:SHOW_INSPECTOR_CONSTRAINTS_TAB", Form::None},
        {O::kShowInspectorRelationshipsTab, "nativeComms:SHOW_INSPECTOR_RELATIONSHIPS_TAB", Form::None},
        {O::kShowInspectorPropertiesTab, "nativeComms:SHOW_INSPECTOR_PROPERTIES_TAB", Form::None},
        {O::kShowInspectorAttachmentsTab, "nativeComms:SHOW_INSPECTOR_ATTACHMENTS_TAB", Form::None},
        {O::kToggleNotifications, "nativeComms:TOGGLE_NOTIFICATIONS", Form::None},
        {O::kToggleCalendarMarkers, "nativeComms:TOGGLE_CALENDAR_MARKERS", Form::None},
        {O::kToggleGlobalFilter, "nativeComms:TOGGLE_GLOBAL_FILTER", Form::None},
        {O::kToggleLocalFilter, "nativeComms:TOGGLE_LOCAL_FILTER", Form::None},
        {O::kClearGlobalFilter, "nativeComms:CLEAR_GLOBAL_FILTER", Form::None},
        {O::kClearLocalFilter, "nativeComms:CLEAR_LOCAL_FILTER", Form::None},
        {O::kShowSettings, "nativeComms:SHOW_SETTINGS", Form::None},
        {O::kSetInspectorRevealAutomatic, "nativeComms:SET_INSPECTOR_REVEAL_AUTOMATIC", Form::None},
        {O::kSetInspectorRevealAlwaysShow, "nativeComms:SET_INSPECTOR_REVEAL_ALWAYS_SHOW", Form::None},
        {O::kSetInspectorRevealAlwaysHide, "nativeComms:SET_INSPECTOR_REVEAL_ALWAYS_HIDE", Form::None},
        {O::kUseTextSizeSmall, "nativeComms:USE_TEXT_SIZE_SMALL", Form::None},
        {O::kUseTextSizeMedium, "nativeComms:USE_TEXT_SIZE_MEDIUM", Form::None},
        {O::kUseTextSizeLarge, "nativeComms:USE_TEXT_SIZE_LARGE", Form::None},
        {O::kUseTextSizeXlarge, "nativeComms:USE_TEXT_SIZE_XLARGE", Form::None},
        {O::kUseTextSizeXxlarge, "nativeComms:USE_TEXT_SIZE_XXLARGE", Form::None},
        {O::kSwitchFocus, "nativeComms:SWITCH_FOCUS", Form::None},
        {O::kScrollToDate, "nativeComms:SCROLL_TO_DATE", Form::None},
        {O::kScrollToSelection, "nativeComms:SCROLL_TO_SELECTION", Form::None},
        {O::kSelectFirstItem, "nativeComms:SELECT_FIRST_ITEM", Form::None},
        {O::kSelectPreviousItem, "nativeComms:SELECT_PREVIOUS_ITEM", Form::None},
        {O::kSelectNextItem, "nativeComms:SELECT_NEXT_ITEM", Form::None},
        {O::kSelectLastItem, "nativeComms:SELECT_LAST_ITEM", Form::None},
        {O::kSelectAllBeforeCurrentSelection, "nativeComms:SELECT_ALL_BEFORE_CURRENT_SELECTION", Form::None},
        {O::kSelectAllAfterCurrentSelection, "nativeComms:SELECT_ALL_AFTER_CURRENT_SELECTION", Form::None},
        {O::kAddCalendarMarker, "nativeComms:ADD_CALENDAR_MARKER", Form::None},
        {O::kPermanentDelete, "nativeComms:PERMANENT_DELETE", Form::None},
        {O::kRemoveFromView, "nativeComms:REMOVE_FROM_VIEW", Form::None},
        {O::kShiftItemsBy, "nativeComms:SHIFT_ITEMS_BY", Form::None},
        {O::kMakeConsecutive, "nativeComms:MAKE_CONSECUTIVE", Form::None},
        {O::kMakeDependent, "nativeComms:MAKE_DEPENDENT", Form::None},
        {O::kRemoveDependencies, "nativeComms:REMOVE_DEPENDENCIES", Form::None},
        {O::kEmbedInNewParent, "nativeComms:EMBED_IN_NEW_PARENT", Form::None},
        {O::kEmbedInNarrativeFolder, "nativeComms:EMBED_IN_NARRATIVE_FOLDER", Form::None},
        {O::kToggleSyncBinder, "nativeComms:TOGGLE_SYNC_BINDER", Form::None},
        {O::kOpenSyncSettings, "nativeComms:OPEN_SYNC_SETTINGS", Form::None},
        {O::kExecuteSync, "nativeComms:EXECUTE_SYNC", Form::None},
        {O::kShowTutorial, "nativeComms:SHOW_TUTORIAL", Form::None},
        {O::kShowMindmap, "nativeComms:SHOW_MINDMAP", Form::Identifier},
        {O::kShowItemList, "nativeComms:SHOW_ITEM_LIST", Form::Identifier},
        {O::kAddItem, "nativeComms:ADD_ITEM", Form::Identifier},
        {O::kSetFontPercentage, "nativeComms:SET_FONT_PERCENTAGE", Form::Decimal},
        {O::kSetFontPercentageRelative, "nativeComms:SET_FONT_PERCENTAGE_RELATIVE", Form::Decimal},
        {O::kSelectAll, "nativeComms:SELECT_ALL", Form::None},
        {O::kFilePrint, "nativeComms:FILE_PRINT", Form::None},
        {O::kImportCsvData, "nativeComms:IMPORT_CSV_DATA", Form::Text},
};

// Joins the parts without escaping anything, which holds only while names and data contain no
// quotes or backslashes. The plain words, numbers, identifiers and Base64 text used here meet
// that. With the UNDO name and empty data, the result has "" as its second argument.
std::string Statement(const std::string& name, const std::string& data) {
    return "window.nativeCommsReceiver(\"" + name + "\", \"" + data + "\", \"Native\");";
}

// Adds nothing to the fixture; it gives these tests their own suite name. Googletest builds a new
// fixture object for each test, so a handler cleaned up or freed in one test does not affect the
// next.
class OutgoingMessageTest : public BridgeFixture {};

// Runs each row through the payload helper that its form calls for, then compares everything the
// view recorded with the expected statements.
TEST_F(OutgoingMessageTest, EveryMessageHasItsExactStatementAndDataForm) {
    Json::Value types(Json::arrayValue);
    // The label Event appears twice, with Arc between, so a lookup that stopped at the first match
    // would give t1 and fail against the expected t3.
    for (const char* entry : {R"({"id":"t1","label":"Event"})", R"({"id":"t2","label":"Arc"})",
                              R"({"id":"t3","label":"Event"})"}) {
        // The parse result is dereferenced unchecked, which relies on these literals being valid
        // JSON.
        types.append(*ParseForTest(entry));
    }
    // A set drops duplicates, so a row pasted twice adds only one name and shows up in the final
    // count.
    std::set<std::string> names;
    for (const Row& row : kRows) {
        // Adds the wire name to any failure reported inside this pass of the loop; otherwise the
        // shared EXPECT lines would not tell which row failed.
        SCOPED_TRACE(row.wire);
        // Comparing a string_view with a C string compares characters, not pointers.
        EXPECT_EQ(row.constant, row.wire);
        names.insert(row.wire);
        // Without this, scripts from earlier rows would still be in the list and the whole-list
        // comparison below would fail from the second row on.
        view->clearEvaluatedScripts();
        std::vector<std::string> expected;
        switch (row.form) {
        case Form::None:
            // Uses the call without a data argument; the statement must still carry an empty
            // string in the data position.
            handler->sendMessageToJavascript(row.constant);
            expected = {Statement(row.wire, "")};
            break;
        case Form::Json:
            // The compact text is nine bytes, which Base64 turns into exactly twelve characters
            // with no padding. Added spaces or a line end in the serialized JSON would change the
            // expected string.
            handler->sendMessageToJavascript(row.constant, Base64JsonPayload(*ParseForTest(R"({"k":"v"})")));
            expected = {Statement(row.wire, "eyJrIjoidiJ9")};
            break;
        case Form::Text:
            // The text is encoded as it stands, without JSON quotes around it. Its 22 bytes leave
            // one over after seven groups of three, hence the two padding signs.
            handler->sendMessageToJavascript(row.constant, Base64TextPayload("http://127.0.0.1:5000/"));
            expected = {Statement(row.wire, "aHR0cDovLzEyNy4wLjAuMTo1MDAwLw==")};
            break;
        case Form::TrueFalse:
            // Both answers are sent within one row, so the expected list holds two statements in
            // sending order. The data is the bare word, not Base64.
            handler->sendMessageToJavascript(row.constant, PromptAnswerPayload(true));
            handler->sendMessageToJavascript(row.constant, PromptAnswerPayload(false));
            expected = {Statement(row.wire, "true"), Statement(row.wire, "false")};
            break;
        case Form::YesNoCancel:
            // The button word itself is the data and goes through no payload helper.
            for (const char* button : {"Yes", "No", "Cancel"}) handler->sendMessageToJavascript(row.constant, button);
            expected = {Statement(row.wire, "Yes"), Statement(row.wire, "No"), Statement(row.wire, "Cancel")};
            break;
        case Form::Decimal:
            // One positive and one negative number show that the minus sign is kept and that a
            // positive number gets no plus sign.
            handler->sendMessageToJavascript(row.constant, DecimalPayload(150));
            handler->sendMessageToJavascript(row.constant, DecimalPayload(-10));
            expected = {Statement(row.wire, "150"), Statement(row.wire, "-10")};
            break;
        case Form::Identifier:
            // The last entry whose label is the menu title; none, nothing sent.
            for (const char* title : {"Event", "Arc", "Nothing"}) {
                // The lookup returns an optional. For the title Nothing it is empty and the send
                // is skipped, so three titles lead to only two statements.
                if (auto id = LastIdForLabel(types, title)) handler->sendMessageToJavascript(row.constant, *id);
            }
            expected = {Statement(row.wire, "t3"), Statement(row.wire, "t2")};
            break;
        }
        // Comparing whole vectors checks the number and order of statements as well as their text,
        // so an extra or missing send also fails.
        EXPECT_EQ(view->evaluatedScripts(), expected);
    }
    // Catches a row that was dropped or repeated, which the checks inside the loop cannot notice.
    EXPECT_EQ(names.size(), 121u);
}

// Covers payload helpers on input the table does not reach: text with special characters, empty
// values, and type lists that are not well formed.
TEST_F(OutgoingMessageTest, PayloadsOfOtherShapes) {
    // The input holds a line break and quotes, which would break the JavaScript string literal if
    // sent raw. Encoded, its seven bytes become twelve characters that need no escaping.
    EXPECT_EQ(Base64TextPayload("a,b\n\"c\""), "YSxiCiJjIg==");
    // Empty text must encode to nothing at all, not to padding signs.
    EXPECT_EQ(Base64TextPayload(""), "");
    // A trailing newline would make three bytes instead of two and give e30K.
    EXPECT_EQ(Base64JsonPayload(Json::Value(Json::objectValue)), "e30=");  // {} without a line end
    // The object itself has a matching label and a string id, yet it is not an array, so the
    // lookup must find nothing.
    const Json::Value noList = *ParseForTest(R"({"id":"t1","label":"Event"})");
    EXPECT_EQ(LastIdForLabel(noList, "Event"), std::nullopt);
    // No entry is usable: a number, an object without an id, an object whose id is a number, and
    // null. The lookup has to check types first, because JsonCpp raises an error when a member is
    // asked of a number.
    const Json::Value oddEntries = *ParseForTest(R"([7, {"label":"Event"}, {"id":3,"label":"Event"}, null])");
    EXPECT_EQ(LastIdForLabel(oddEntries, "Event"), std::nullopt);
}

TEST_F(OutgoingMessageTest, NoDataAndEmptyDataGiveTheSameStatement) {
    handler->sendMessageToJavascript(O::kUndo);
    handler->sendMessageToJavascript(O::kUndo, "");
    // The statement is written out in full rather than built with the helper above, so a mistake
    // in that helper cannot hide here.
    const std::string expected = R"(window.nativeCommsReceiver("nativeComms:UNDO", "", "Native");)";
    EXPECT_EQ(view->evaluatedScripts(), (std::vector<std::string>{expected, expected}));
}

// The outcome of an evaluation arrives later through a completion, so the test decides when each
// one finishes and looks at the log before and after.
TEST_F(OutgoingMessageTest, EvaluationErrorsAreLoggedAndSuccessIsNot) {
    handler->sendMessageToJavascript(O::kShowAbout);
    // Completing without an argument stands for success. It also finishes the first evaluation, so
    // the error given further down applies only to the second message.
    view->completeEvaluations();
    EXPECT_TRUE(LogLines().empty());

    handler->sendMessageToJavascript(O::kDataFromNative, "e30=");
    EXPECT_TRUE(LogLines().empty());  // nothing is known before the page has run it
    view->completeEvaluations(std::string("ReferenceError: Can't find variable: nativeCommsReceiver"));
    // The log must hold exactly these two entries: the error, then the message name. The data that
    // was sent, e30=, is not among them.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "sendMessageToJavascript: evaluateJavascript:completionHandler(): error = "
                              "ReferenceError: Can't find variable: nativeCommsReceiver",
                              "message = nativeComms:DATA_FROM_NATIVE"}));
}

TEST_F(OutgoingMessageTest, CleanupEndsBothDirectionsAndMayRunTwice) {
    // Establishes that the handler was registered to begin with; otherwise the check after cleanup
    // would pass without proving anything.
    ASSERT_TRUE(view->hasScriptMessageHandler("nativeCommsBroadcast"));
    handler->cleanup();
    handler->cleanup();
    EXPECT_FALSE(view->hasScriptMessageHandler("nativeCommsBroadcast"));
    // After cleanup the handler no longer gives out the view, although the fixture still holds it.
    EXPECT_EQ(handler->webView(), nullptr);

    handler->sendMessageToJavascript(O::kUndo);
    // The view is still alive here, so an empty list shows that the handler dropped the message.
    // The drop is silent: nothing is logged either.
    EXPECT_TRUE(view->evaluatedScripts().empty());
    EXPECT_TRUE(LogLines().empty());

    // The delegate stays: a message from the data server still reaches it.
    handler->handleMessageFromJavascriptApp(*ParseForTest(R"({"msg":"nativeBroadcast:EDIT_COPY"})"));
    // Calling the handler directly bypasses the script message registration that cleanup removed,
    // so this shows that decoding and the delegate link outlive cleanup.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"webAppCopy()"});
}

TEST_F(OutgoingMessageTest, FreeingTheHandlerUnregistersIt) {
    // Releases the fixture's reference without calling cleanup first. The unregistering can only
    // follow if the view's registration does not itself keep the handler alive.
    handler.reset();
    EXPECT_FALSE(view->hasScriptMessageHandler("nativeCommsBroadcast"));
    // Posting under a name with no registered handler reports false, and the message must not
    // reach the delegate, which the last line of the test confirms.
    EXPECT_FALSE(view->postScriptMessage("nativeCommsBroadcast", R"({"msg":"nativeBroadcast:EDIT_COPY"})"));

    // A web view freed first leaves nothing to unregister from.
    auto otherView = std::make_shared<kit::HeadlessWebView>();
    auto other = std::make_shared<ScriptMessageHandler>(otherView, delegate);
    // Drops the test's own reference while the second handler still exists, so the handler must
    // not count on the view outliving it.
    otherView.reset();
    other->sendMessageToJavascript(O::kUndo);
    // Destruction has to cope with the view already being gone, just as the send before it does.
    other.reset();
    EXPECT_TRUE(delegate->calls.empty());
}

}  // namespace
}  // namespace bridge_test
