/*
 * Holds the two vocabularies of the bridge as compile-time string constants, split into a
 * namespace for each direction. The text is a contract with the page's script: a constant may be
 * renamed with the compiler's help, but a changed string goes unnoticed by it and the two sides no
 * longer match. Within a namespace the text follows the constant's name, so the compiler's ban on
 * repeating a name also keeps two messages from sharing a text. The views point at string
 * literals, so they stay valid for the whole run and may be stored or captured freely. The order
 * of the constants has no effect.
 */
#pragma once
// The names of the messages that cross the bridge between the page and the
// native side, each written once. Incoming names are the page's "msg" values,
// outgoing names the first argument of window.nativeCommsReceiver.
#include <string_view>

// The script-message handler the page posts to.
inline constexpr std::string_view kScriptMessageHandlerName = "nativeCommsBroadcast";

namespace IncomingMessage {

// The text is "nativeBroadcast:", 16 characters, then the constant's name without its k, in
// capitals with underscores between the words; kInitialized gives 16 + 11 = 27 characters. Keep to
// this pattern when adding a name, so that a search for either form leads to the other.
inline constexpr std::string_view kInitialized = "nativeBroadcast:INITIALIZED";
inline constexpr std::string_view kConsoleLog = "nativeBroadcast:CONSOLE_LOG";
inline constexpr std::string_view kWelcomeRecentFileOpened = "nativeBroadcast:WELCOME_RECENT_FILE_OPENED";
inline constexpr std::string_view kWelcomeOpenExistingFile = "nativeBroadcast:WELCOME_OPEN_EXISTING_FILE";
inline constexpr std::string_view kWelcomeOpenExampleFile = "nativeBroadcast:WELCOME_OPEN_EXAMPLE_FILE";
inline constexpr std::string_view kFileCreated = "nativeBroadcast:FILE_CREATED";
// The ending _TO_NATIVE occurs on several incoming names and says no more than the namespace does.
// It is part of the text all the same and cannot be dropped on one side alone.
inline constexpr std::string_view kPushDataToNative = "nativeBroadcast:PUSH_DATA_TO_NATIVE";
inline constexpr std::string_view kMajorDataErrorToNative = "nativeBroadcast:MAJOR_DATA_ERROR_TO_NATIVE";
inline constexpr std::string_view kPushSyncConfigToNative = "nativeBroadcast:PUSH_SYNC_CONFIG_TO_NATIVE";
inline constexpr std::string_view kSaveCustomTemplateData = "nativeBroadcast:SAVE_CUSTOM_TEMPLATE_DATA";
// Begins with the whole text of kRequestCustomTemplate below, so the two must be told apart by
// comparing the full string. A test for the shorter one as a prefix would accept both.
inline constexpr std::string_view kRequestCustomTemplateIndex = "nativeBroadcast:REQUEST_CUSTOM_TEMPLATE_INDEX";
inline constexpr std::string_view kRequestCustomTemplate = "nativeBroadcast:REQUEST_CUSTOM_TEMPLATE";
// Names beginning with UPDATE_ do not form one family: this one, the menu and font names below,
// and kUpdateOpened further down share just the word. Its counterparts in the other direction are
// kExternalSyncUpdateProgress and kExternalSyncUpdateResult, where the words are in another order.
inline constexpr std::string_view kUpdateExternalSync = "nativeBroadcast:UPDATE_EXTERNAL_SYNC";
inline constexpr std::string_view kUpdateNativeMenus = "nativeBroadcast:UPDATE_NATIVE_MENUS";
inline constexpr std::string_view kUpdateFontPercentage = "nativeBroadcast:UPDATE_FONT_PERCENTAGE";
inline constexpr std::string_view kUpdateInspectorBehavior = "nativeBroadcast:UPDATE_INSPECTOR_BEHAVIOR";
inline constexpr std::string_view kAppStateChanged = "nativeBroadcast:APP_STATE_CHANGED";
inline constexpr std::string_view kPreferencesChanged = "nativeBroadcast:PREFERENCES_CHANGED";
inline constexpr std::string_view kPushTypesToNative = "nativeBroadcast:PUSH_TYPES_TO_NATIVE";
inline constexpr std::string_view kPushMindmapsToNative = "nativeBroadcast:PUSH_MINDMAPS_TO_NATIVE";
// Differs from the outgoing kPrintDataFromNative by more than its prefix, so the text after the
// colon cannot be used to match the two.
inline constexpr std::string_view kPrintData = "nativeBroadcast:PRINT_DATA";
inline constexpr std::string_view kRequestPrintImages = "nativeBroadcast:REQUEST_PRINT_IMAGES";
// From here to kUpdateClosed the names come in pairs, Opened then Closed, with a separate message
// for each change. A new pair needs both halves, as neither text can stand for the other. Settings
// and preferences are two different pairs, just as kShowSettings and kShowPreferences are two
// different commands going out.
inline constexpr std::string_view kSettingsOpened = "nativeBroadcast:SETTINGS_OPENED";
inline constexpr std::string_view kSettingsClosed = "nativeBroadcast:SETTINGS_CLOSED";
inline constexpr std::string_view kPreferencesOpened = "nativeBroadcast:PREFERENCES_OPENED";
inline constexpr std::string_view kPreferencesClosed = "nativeBroadcast:PREFERENCES_CLOSED";
inline constexpr std::string_view kBackupModalOpened = "nativeBroadcast:BACKUP_MODAL_OPENED";
inline constexpr std::string_view kBackupModalClosed = "nativeBroadcast:BACKUP_MODAL_CLOSED";
inline constexpr std::string_view kFileConflictModalOpened = "nativeBroadcast:FILE_CONFLICT_MODAL_OPENED";
inline constexpr std::string_view kFileConflictModalClosed = "nativeBroadcast:FILE_CONFLICT_MODAL_CLOSED";
inline constexpr std::string_view kAboutOpened = "nativeBroadcast:ABOUT_OPENED";
inline constexpr std::string_view kAboutClosed = "nativeBroadcast:ABOUT_CLOSED";
inline constexpr std::string_view kFileVersionOpened = "nativeBroadcast:FILE_VERSION_OPENED";
inline constexpr std::string_view kFileVersionClosed = "nativeBroadcast:FILE_VERSION_CLOSED";
inline constexpr std::string_view kSampleOpened = "nativeBroadcast:SAMPLE_OPENED";
inline constexpr std::string_view kSampleClosed = "nativeBroadcast:SAMPLE_CLOSED";
inline constexpr std::string_view kUpdateOpened = "nativeBroadcast:UPDATE_OPENED";
inline constexpr std::string_view kUpdateClosed = "nativeBroadcast:UPDATE_CLOSED";
// The same kind of pair, but with the words Entered and Exited. Code that builds or recognises
// such names by the endings _OPENED and _CLOSED would miss it.
inline constexpr std::string_view kEditModeEntered = "nativeBroadcast:EDIT_MODE_ENTERED";
inline constexpr std::string_view kEditModeExited = "nativeBroadcast:EDIT_MODE_EXITED";
// Its counterpart is kSyncBrowseResult, in the sync group of the outgoing names and not among the
// replies at their top.
inline constexpr std::string_view kBrowseSyncFolder = "nativeBroadcast:BROWSE_SYNC_FOLDER";
inline constexpr std::string_view kRequestUlyssesTree = "nativeBroadcast:REQUEST_ULYSSES_TREE";
inline constexpr std::string_view kSyncReloadRequired = "nativeBroadcast:SYNC_RELOAD_REQUIRED";
// This text is the beginning of both kBrowseToAddImageFromPhotos and kBrowseToAddImageLink, so a
// prefix test here would take in three messages.
inline constexpr std::string_view kBrowseToAddImage = "nativeBroadcast:BROWSE_TO_ADD_IMAGE";
// The outgoing names have no result of its own for this one; the nearest is kAddImageBrowseResult.
// The other four BROWSE_TO_ADD names each have a matching ADD_..._BROWSE_RESULT.
inline constexpr std::string_view kBrowseToAddImageFromPhotos = "nativeBroadcast:BROWSE_TO_ADD_IMAGE_FROM_PHOTOS";
inline constexpr std::string_view kBrowseToAddAttachment = "nativeBroadcast:BROWSE_TO_ADD_ATTACHMENT";
inline constexpr std::string_view kBrowseToAddLink = "nativeBroadcast:BROWSE_TO_ADD_LINK";
inline constexpr std::string_view kBrowseToAddImageLink = "nativeBroadcast:BROWSE_TO_ADD_IMAGE_LINK";
inline constexpr std::string_view kOpenExternalLink = "nativeBroadcast:OPEN_EXTERNAL_LINK";
inline constexpr std::string_view kOpenAttachment = "nativeBroadcast:OPEN_ATTACHMENT";
// Says PATHS where the matching outgoing names, kConvertLinksToRelativeResult and
// kConvertLinksToAbsoluteResult, say LINKS. A search for one wording does not find the other.
inline constexpr std::string_view kConvertPathsToRelative = "nativeBroadcast:CONVERT_PATHS_TO_RELATIVE";
inline constexpr std::string_view kConvertPathsToAbsolute = "nativeBroadcast:CONVERT_PATHS_TO_ABSOLUTE";
inline constexpr std::string_view kEditCopy = "nativeBroadcast:EDIT_COPY";
inline constexpr std::string_view kEditPaste = "nativeBroadcast:EDIT_PASTE";
inline constexpr std::string_view kEditCut = "nativeBroadcast:EDIT_CUT";
// The shortest of three nested texts: FILE_CLOSE begins FILE_CLOSE_AND_DELETE, which in turn
// begins FILE_CLOSE_AND_DELETE_IF_EMPTY. Matching on anything less than the whole string would
// confuse a plain close with one whose name asks for deletion.
inline constexpr std::string_view kFileClose = "nativeBroadcast:FILE_CLOSE";
inline constexpr std::string_view kUpgradeWizardCancelled = "nativeBroadcast:UPGRADE_WIZARD_CANCELLED";
inline constexpr std::string_view kFileCloseAndDelete = "nativeBroadcast:FILE_CLOSE_AND_DELETE";
inline constexpr std::string_view kFileCloseAndDeleteIfEmpty = "nativeBroadcast:FILE_CLOSE_AND_DELETE_IF_EMPTY";
// The same three formats appear among the outgoing commands as kFileExportCsv, kFileExportImage
// and kFileExportTsf. A further format that follows this scheme takes a name in each namespace.
inline constexpr std::string_view kExportDataCsv = "nativeBroadcast:EXPORT_DATA_CSV";
inline constexpr std::string_view kExportDataImage = "nativeBroadcast:EXPORT_DATA_IMAGE";
inline constexpr std::string_view kExportDataTsf = "nativeBroadcast:EXPORT_DATA_TSF";
// The four dialog names here correspond to four replies that say PROMPT_RESPONSE instead of
// DIALOG. A new kind of dialog that expects an answer needs a name on both sides.
inline constexpr std::string_view kShowAlertDialog = "nativeBroadcast:SHOW_ALERT_DIALOG";
inline constexpr std::string_view kShowOkCancelDialog = "nativeBroadcast:SHOW_OK_CANCEL_DIALOG";
inline constexpr std::string_view kShowYesNoDialog = "nativeBroadcast:SHOW_YES_NO_DIALOG";
inline constexpr std::string_view kShowYesNoCancelDialog = "nativeBroadcast:SHOW_YES_NO_CANCEL_DIALOG";
inline constexpr std::string_view kFocusChanged = "nativeBroadcast:FOCUS_CHANGED";
// Distinct from kUserInitiatedCheckForLicensedUpdate below, the one whose wording recurs in the
// outgoing kCheckForLicensedUpdateResponse.
inline constexpr std::string_view kCheckForUpdate = "nativeBroadcast:CHECK_FOR_UPDATE";
inline constexpr std::string_view kDownloadUpdate = "nativeBroadcast:DOWNLOAD_UPDATE";
inline constexpr std::string_view kInstallUpdateNow = "nativeBroadcast:INSTALL_UPDATE_NOW";
inline constexpr std::string_view kReleaseNotesRead = "nativeBroadcast:RELEASE_NOTES_READ";
inline constexpr std::string_view kRequestBackupData = "nativeBroadcast:REQUEST_BACKUP_DATA";
inline constexpr std::string_view kRestoreBackup = "nativeBroadcast:RESTORE_BACKUP";
// Shares its beginning with kDeleteAllBackupsForFile as far as DELETE_ALL_B, the first 12
// characters after the colon. The two are easy to swap by autocompletion, and the compiler cannot
// tell, since both have the same type.
inline constexpr std::string_view kDeleteAllButLatestBackupForFile = "nativeBroadcast:DELETE_ALL_BUT_LATEST_BACKUP_FOR_FILE";
inline constexpr std::string_view kDeleteAllBackupsForFile = "nativeBroadcast:DELETE_ALL_BACKUPS_FOR_FILE";
inline constexpr std::string_view kImportCustomTemplate = "nativeBroadcast:IMPORT_CUSTOM_TEMPLATE";
inline constexpr std::string_view kExportCustomTemplate = "nativeBroadcast:EXPORT_CUSTOM_TEMPLATE";
inline constexpr std::string_view kDeleteCustomTemplate = "nativeBroadcast:DELETE_CUSTOM_TEMPLATE";
// Answered under a name that drops the verb: kWebsiteUpdatesResponse.
inline constexpr std::string_view kRetrieveWebsiteUpdates = "nativeBroadcast:RETRIEVE_WEBSITE_UPDATES";
inline constexpr std::string_view kUserInitiatedCheckForLicensedUpdate = "nativeBroadcast:USER_INITIATED_CHECK_FOR_LICENSED_UPDATE";
inline constexpr std::string_view kQuitApplication = "nativeBroadcast:QUIT_APPLICATION";
// The singular TRACK_EVENT, its _GA4 form and the plural TRACK_EVENTS_GA4 are three separate
// messages. The first is a prefix of the second, and the last two differ by a single S.
inline constexpr std::string_view kTrackEvent = "nativeBroadcast:TRACK_EVENT";
inline constexpr std::string_view kTrackEventGa4 = "nativeBroadcast:TRACK_EVENT_GA4";
inline constexpr std::string_view kTrackEventsGa4 = "nativeBroadcast:TRACK_EVENTS_GA4";
// This and kSilenceTutorial have counterparts in the other direction with the words turned round:
// kSetCompletedTutorialSteps and kSetTutorialSilenced.
inline constexpr std::string_view kMarkTutorialStepsComplete = "nativeBroadcast:MARK_TUTORIAL_STEPS_COMPLETE";
inline constexpr std::string_view kSilenceTutorial = "nativeBroadcast:SILENCE_TUTORIAL";
inline constexpr std::string_view kAboutCopyToClipboard = "nativeBroadcast:ABOUT_COPY_TO_CLIPBOARD";
inline constexpr std::string_view kSampleLoaded = "nativeBroadcast:SAMPLE_LOADED";
// This and kCancelConflictResolution are separate from kFileConflictModalClosed: the choice made
// and the closing of the modal have names of their own.
inline constexpr std::string_view kResolveConflictChoosingVersions = "nativeBroadcast:RESOLVE_CONFLICT_CHOOSING_VERSIONS";
inline constexpr std::string_view kCancelConflictResolution = "nativeBroadcast:CANCEL_CONFLICT_RESOLUTION";

}  // namespace IncomingMessage

namespace OutgoingMessage {

// Replies to requests of the page.
inline constexpr std::string_view kAlertPromptResponse = "nativeComms:ALERT_PROMPT_RESPONSE";
// Outgoing texts begin with "nativeComms:", 12 characters, and otherwise follow the incoming
// pattern; this one has 12 + 25 = 37. The differing prefixes keep a text from being valid in both
// directions.
inline constexpr std::string_view kOkCancelPromptResponse = "nativeComms:OK_CANCEL_PROMPT_RESPONSE";
inline constexpr std::string_view kYesNoPromptResponse = "nativeComms:YES_NO_PROMPT_RESPONSE";
inline constexpr std::string_view kYesNoCancelPromptResponse = "nativeComms:YES_NO_CANCEL_PROMPT_RESPONSE";
// The four browse results keep the part after BROWSE_TO_ of the request's name and add
// _BROWSE_RESULT, so BROWSE_TO_ADD_LINK becomes ADD_LINK_BROWSE_RESULT.
inline constexpr std::string_view kAddAttachmentBrowseResult = "nativeComms:ADD_ATTACHMENT_BROWSE_RESULT";
inline constexpr std::string_view kAddImageBrowseResult = "nativeComms:ADD_IMAGE_BROWSE_RESULT";
inline constexpr std::string_view kAddLinkBrowseResult = "nativeComms:ADD_LINK_BROWSE_RESULT";
inline constexpr std::string_view kAddImageLinkBrowseResult = "nativeComms:ADD_IMAGE_LINK_BROWSE_RESULT";
inline constexpr std::string_view kConvertLinksToRelativeResult = "nativeComms:CONVERT_LINKS_TO_RELATIVE_RESULT";
inline constexpr std::string_view kConvertLinksToAbsoluteResult = "nativeComms:CONVERT_LINKS_TO_ABSOLUTE_RESULT";
// The two template replies carry no _RESULT or _RESPONSE ending, unlike most of this group, so a
// reply cannot be recognised by its ending.
inline constexpr std::string_view kCustomTemplateIndex = "nativeComms:CUSTOM_TEMPLATE_INDEX";
inline constexpr std::string_view kCustomTemplateData = "nativeComms:CUSTOM_TEMPLATE_DATA";
inline constexpr std::string_view kBackupDataResult = "nativeComms:BACKUP_DATA_RESULT";
inline constexpr std::string_view kPrintDataFromNative = "nativeComms:PRINT_DATA_FROM_NATIVE";
inline constexpr std::string_view kWebsiteUpdatesResponse = "nativeComms:WEBSITE_UPDATES_RESPONSE";
inline constexpr std::string_view kCheckForLicensedUpdateResponse = "nativeComms:CHECK_FOR_LICENSED_UPDATE_RESPONSE";

// The start-up series and later data.
inline constexpr std::string_view kEnableSentryLog = "nativeComms:ENABLE_SENTRY_LOG";
inline constexpr std::string_view kPreferenceDataFromNative = "nativeComms:PREFERENCE_DATA_FROM_NATIVE";
// DataServer listens on a port that the system picks at each start, so its address cannot be a
// constant in the page and has to be sent. After a restart an address sent earlier may no longer
// be right.
inline constexpr std::string_view kSetFontServerUrl = "nativeComms:SET_FONT_SERVER_URL";
inline constexpr std::string_view kWelcomeUpdateAll = "nativeComms:WELCOME_UPDATE_ALL";
// Once the prefix is taken off, this text is also the ending of several longer names, such as
// V2_DATA_FROM_NATIVE and SYNC_DATA_FROM_NATIVE. Compare whole strings here as well.
inline constexpr std::string_view kDataFromNative = "nativeComms:DATA_FROM_NATIVE";
// A message of its own, with UPDATE in the middle of the text; it is neither a prefix nor an
// extension of kDataFromNative.
inline constexpr std::string_view kDataUpdateFromNative = "nativeComms:DATA_UPDATE_FROM_NATIVE";
inline constexpr std::string_view kV2DataFromNative = "nativeComms:V2_DATA_FROM_NATIVE";
inline constexpr std::string_view kStandardDataFromNative = "nativeComms:STANDARD_DATA_FROM_NATIVE";
inline constexpr std::string_view kSampleDataFromNative = "nativeComms:SAMPLE_DATA_FROM_NATIVE";
inline constexpr std::string_view kShowReleaseNotes = "nativeComms:SHOW_RELEASE_NOTES";
inline constexpr std::string_view kSetCompletedTutorialSteps = "nativeComms:SET_COMPLETED_TUTORIAL_STEPS";
inline constexpr std::string_view kSetTutorialSilenced = "nativeComms:SET_TUTORIAL_SILENCED";

// Synchronisation with a Scrivener project or the Ulysses library.
inline constexpr std::string_view kSyncBrowseResult = "nativeComms:SYNC_BROWSE_RESULT";
inline constexpr std::string_view kSyncDataFromNative = "nativeComms:SYNC_DATA_FROM_NATIVE";
inline constexpr std::string_view kSyncFileMissing = "nativeComms:SYNC_FILE_MISSING";
inline constexpr std::string_view kSyncFileChangedAfterSyncPressed = "nativeComms:SYNC_FILE_CHANGED_AFTER_SYNC_PRESSED";
inline constexpr std::string_view kUlyssesTreeResult = "nativeComms:ULYSSES_TREE_RESULT";
// Requested and Received are two messages for two moments, so code that sends the first has not
// thereby covered the second.
inline constexpr std::string_view kUlyssesAuthRequested = "nativeComms:ULYSSES_AUTH_REQUESTED";
inline constexpr std::string_view kUlyssesAuthReceived = "nativeComms:ULYSSES_AUTH_RECEIVED";
// Progress and result have separate names, which lets the page tell an intermediate report from
// the final one without looking into the data.
inline constexpr std::string_view kExternalSyncUpdateProgress = "nativeComms:EXTERNAL_SYNC_UPDATE_PROGRESS";
inline constexpr std::string_view kExternalSyncUpdateResult = "nativeComms:EXTERNAL_SYNC_UPDATE_RESULT";

// Menu commands of the document window.
inline constexpr std::string_view kShowPreferences = "nativeComms:SHOW_PREFERENCES";
inline constexpr std::string_view kShowAbout = "nativeComms:SHOW_ABOUT";
inline constexpr std::string_view kShowBackup = "nativeComms:SHOW_BACKUP";
inline constexpr std::string_view kShowSaveTemplateModal = "nativeComms:SHOW_SAVE_TEMPLATE_MODAL";
inline constexpr std::string_view kFileExportCsv = "nativeComms:FILE_EXPORT_CSV";
inline constexpr std::string_view kFileExportTsf = "nativeComms:FILE_EXPORT_TSF";
inline constexpr std::string_view kFileExportImage = "nativeComms:FILE_EXPORT_IMAGE";
// Not to be confused with the conversion results above: those are listed as replies to the page,
// while this and the next name are listed as commands.
inline constexpr std::string_view kStoreLinksAsRelative = "nativeComms:STORE_LINKS_AS_RELATIVE";
inline constexpr std::string_view kStoreLinksAsAbsolute = "nativeComms:STORE_LINKS_AS_ABSOLUTE";
inline constexpr std::string_view kUndo = "nativeComms:UNDO";
inline constexpr std::string_view kRedo = "nativeComms:REDO";
// A prefix of kOpenSearchAndReplace, so the two need a comparison of the full text.
inline constexpr std::string_view kOpenSearch = "nativeComms:OPEN_SEARCH";
inline constexpr std::string_view kOpenSearchAndReplace = "nativeComms:OPEN_SEARCH_AND_REPLACE";
inline constexpr std::string_view kShowVeradure = "nativeComms:SHOW_VERADURE";
inline constexpr std::string_view kShowSpreadsheet = "nativeComms:SHOW_SPREADSHEET";
inline constexpr std::string_view kShowNarrative = "nativeComms:SHOW_NARRATIVE";
inline constexpr std::string_view kShowOutline = "nativeComms:SHOW_OUTLINE";
inline constexpr std::string_view kShowSubway = "nativeComms:SHOW_SUBWAY";
inline constexpr std::string_view kShowRelationships = "nativeComms:SHOW_RELATIONSHIPS";
// Separate from kShowMindmap, which stands much further down, apart from the other views.
inline constexpr std::string_view kShowNewMindmap = "nativeComms:SHOW_NEW_MINDMAP";
inline constexpr std::string_view kSplitVertically = "nativeComms:SPLIT_VERTICALLY";
inline constexpr std::string_view kSplitHorizontally = "nativeComms:SPLIT_HORIZONTALLY";
inline constexpr std::string_view kAddSplitTop = "nativeComms:ADD_SPLIT_TOP";
inline constexpr std::string_view kAddSplitBottom = "nativeComms:ADD_SPLIT_BOTTOM";
inline constexpr std::string_view kAddSplitLeft = "nativeComms:ADD_SPLIT_LEFT";
inline constexpr std::string_view kAddSplitRight = "nativeComms:ADD_SPLIT_RIGHT";
inline constexpr std::string_view kCloseSplit = "nativeComms:CLOSE_SPLIT";
inline constexpr std::string_view kCloseOtherSplits = "nativeComms:CLOSE_OTHER_SPLITS";
inline constexpr std::string_view kExpandParentItem = "nativeComms:EXPAND_PARENT_ITEM";
inline constexpr std::string_view kCollapseParentItem = "nativeComms:COLLAPSE_PARENT_ITEM";
inline constexpr std::string_view kExpandAllGroups = "nativeComms:EXPAND_ALL_GROUPS";
inline constexpr std::string_view kCollapseAllGroups = "nativeComms:COLLAPSE_ALL_GROUPS";
// Exists beside kToggleCalendarMarkers; choose between them by the text the page expects, as they
// are not interchangeable strings.
inline constexpr std::string_view kShowCalendarMarkers = "nativeComms:SHOW_CALENDAR_MARKERS";
inline constexpr std::string_view kToggleInspector = "nativeComms:TOGGLE_INSPECTOR";
inline constexpr std::string_view kShowInspectorRangeTab = "nativeComms:SHOW_INSPECTOR_RANGE_TAB";
inline constexpr std::string_view kShowInspectorConstraintsTab = "nativeComms:SHOW_INSPECTOR_CONSTRAINTS_TAB";
inline constexpr std::string_view kShowInspectorRelationshipsTab = "nativeComms:SHOW_INSPECTOR_RELATIONSHIPS_TAB";
inline constexpr std::string_view kShowInspectorPropertiesTab = "nativeComms:SHOW_INSPECTOR_PROPERTIES_TAB";
inline constexpr std::string_view kShowInspectorAttachmentsTab = "nativeComms:SHOW_INSPECTOR_ATTACHMENTS_TAB";
inline constexpr std::string_view kToggleNotifications = "nativeComms:TOGGLE_NOTIFICATIONS";
inline constexpr std::string_view kToggleCalendarMarkers = "nativeComms:TOGGLE_CALENDAR_MARKERS";
inline constexpr std::string_view kToggleGlobalFilter = "nativeComms:TOGGLE_GLOBAL_FILTER";
inline constexpr std::string_view kToggleLocalFilter = "nativeComms:TOGGLE_LOCAL_FILTER";
inline constexpr std::string_view kClearGlobalFilter = "nativeComms:CLEAR_GLOBAL_FILTER";
inline constexpr std::string_view kClearLocalFilter = "nativeComms:CLEAR_LOCAL_FILTER";
inline constexpr std::string_view kShowSettings = "nativeComms:SHOW_SETTINGS";
// The three reveal settings are three names and not one name with a value, and so are the five
// text sizes below. A further choice in either set therefore takes a new constant here.
inline constexpr std::string_view kSetInspectorRevealAutomatic = "nativeComms:SET_INSPECTOR_REVEAL_AUTOMATIC";
inline constexpr std::string_view kSetInspectorRevealAlwaysShow = "nativeComms:SET_INSPECTOR_REVEAL_ALWAYS_SHOW";
inline constexpr std::string_view kSetInspectorRevealAlwaysHide = "nativeComms:SET_INSPECTOR_REVEAL_ALWAYS_HIDE";
inline constexpr std::string_view kUseTextSizeSmall = "nativeComms:USE_TEXT_SIZE_SMALL";
inline constexpr std::string_view kUseTextSizeMedium = "nativeComms:USE_TEXT_SIZE_MEDIUM";
inline constexpr std::string_view kUseTextSizeLarge = "nativeComms:USE_TEXT_SIZE_LARGE";
// XLARGE and XXLARGE count as single words in the constants, hence kUseTextSizeXlarge. Writing
// XLarge would break the rule that ties the name to the text.
inline constexpr std::string_view kUseTextSizeXlarge = "nativeComms:USE_TEXT_SIZE_XLARGE";
inline constexpr std::string_view kUseTextSizeXxlarge = "nativeComms:USE_TEXT_SIZE_XXLARGE";
inline constexpr std::string_view kSwitchFocus = "nativeComms:SWITCH_FOCUS";
inline constexpr std::string_view kScrollToDate = "nativeComms:SCROLL_TO_DATE";
inline constexpr std::string_view kScrollToSelection = "nativeComms:SCROLL_TO_SELECTION";
inline constexpr std::string_view kSelectFirstItem = "nativeComms:SELECT_FIRST_ITEM";
inline constexpr std::string_view kSelectPreviousItem = "nativeComms:SELECT_PREVIOUS_ITEM";
inline constexpr std::string_view kSelectNextItem = "nativeComms:SELECT_NEXT_ITEM";
inline constexpr std::string_view kSelectLastItem = "nativeComms:SELECT_LAST_ITEM";
// This and the next text begin with the whole of kSelectAll, which is declared near the end of the
// list.
inline constexpr std::string_view kSelectAllBeforeCurrentSelection = "nativeComms:SELECT_ALL_BEFORE_CURRENT_SELECTION";
inline constexpr std::string_view kSelectAllAfterCurrentSelection = "nativeComms:SELECT_ALL_AFTER_CURRENT_SELECTION";
inline constexpr std::string_view kAddCalendarMarker = "nativeComms:ADD_CALENDAR_MARKER";
// Kept apart from kRemoveFromView by name alone. Both are plain string views, so passing one in
// place of the other compiles without a warning.
inline constexpr std::string_view kPermanentDelete = "nativeComms:PERMANENT_DELETE";
inline constexpr std::string_view kRemoveFromView = "nativeComms:REMOVE_FROM_VIEW";
inline constexpr std::string_view kShiftItemsBy = "nativeComms:SHIFT_ITEMS_BY";
inline constexpr std::string_view kMakeConsecutive = "nativeComms:MAKE_CONSECUTIVE";
inline constexpr std::string_view kMakeDependent = "nativeComms:MAKE_DEPENDENT";
inline constexpr std::string_view kRemoveDependencies = "nativeComms:REMOVE_DEPENDENCIES";
inline constexpr std::string_view kEmbedInNewParent = "nativeComms:EMBED_IN_NEW_PARENT";
inline constexpr std::string_view kEmbedInNarrativeFolder = "nativeComms:EMBED_IN_NARRATIVE_FOLDER";
inline constexpr std::string_view kToggleSyncBinder = "nativeComms:TOGGLE_SYNC_BINDER";
inline constexpr std::string_view kOpenSyncSettings = "nativeComms:OPEN_SYNC_SETTINGS";
inline constexpr std::string_view kExecuteSync = "nativeComms:EXECUTE_SYNC";
inline constexpr std::string_view kShowTutorial = "nativeComms:SHOW_TUTORIAL";
inline constexpr std::string_view kShowMindmap = "nativeComms:SHOW_MINDMAP";
inline constexpr std::string_view kShowItemList = "nativeComms:SHOW_ITEM_LIST";
inline constexpr std::string_view kAddItem = "nativeComms:ADD_ITEM";
// A prefix of kSetFontPercentageRelative. Confusing them would matter, since by their names one
// takes a percentage as it is and the other a change to it. The incoming kUpdateFontPercentage is
// the name for the opposite direction.
inline constexpr std::string_view kSetFontPercentage = "nativeComms:SET_FONT_PERCENTAGE";
inline constexpr std::string_view kSetFontPercentageRelative = "nativeComms:SET_FONT_PERCENTAGE_RELATIVE";
inline constexpr std::string_view kSelectAll = "nativeComms:SELECT_ALL";
inline constexpr std::string_view kFilePrint = "nativeComms:FILE_PRINT";
// The word order differs from the export names: CSV_DATA here, DATA_CSV in kExportDataCsv.
// Deriving one from the other by swapping IMPORT and EXPORT gives a text that is not in this list.
inline constexpr std::string_view kImportCsvData = "nativeComms:IMPORT_CSV_DATA";

}  // namespace OutgoingMessage
