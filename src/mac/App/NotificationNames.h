#pragma once
// The notifications the document windows and the application delegate
// observe on the default notification centre.
#include <string_view>

inline constexpr char kPreferenceUpdateRequiredNotification[] = "PREFERENCE_UPDATE_REQUIRED_NOTIFICATION";
inline constexpr char kShowUpdateStatusNotification[] = "SHOW_UPDATE_STATUS";
inline constexpr char kShowWebsiteUpdatesNotification[] = "SHOW_WEBSITE_UPDATES_NOTIFICATION";
inline constexpr char kShowReleaseNotesNotification[] = "SHOW_RELEASE_NOTES_NOTIFICATION";
inline constexpr char kJavascriptUpdatedNotification[] = "JAVASCRIPT_UPDATED_NOTIFICATION";
inline constexpr char kShowUpdateMessageNotification[] = "SHOW_UPDATE_MESSAGE_NOTIFICATION";
inline constexpr char kSetTutorialSilencedNotification[] = "nativeComms:SET_TUTORIAL_SILENCED";
inline constexpr char kShowSyncProjectChangedNotification[] = "SHOW_SYNC_PROJECT_CHANGED_NOTIFICATION";
