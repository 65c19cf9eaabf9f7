#pragma once
// The notifications the document windows and the application delegate
// observe on the default notification centre, beside the update services'
// own (Update/UpdateNotificationNames.h).
inline constexpr char kPreferenceUpdateRequiredNotification[] = "PREFERENCE_UPDATE_REQUIRED_NOTIFICATION";
inline constexpr char kSetTutorialSilencedNotification[] = "nativeComms:SET_TUTORIAL_SILENCED";
inline constexpr char kShowSyncProjectChangedNotification[] = "SHOW_SYNC_PROJECT_CHANGED_NOTIFICATION";
