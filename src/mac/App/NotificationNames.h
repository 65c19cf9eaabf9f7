#pragma once
// The notifications the document windows observe on the default
// notification centre, beside the update services' own
// (Update/UpdateNotificationNames.h) and the preference manager's
// (WebBridge/PreferenceKeys.h).
inline constexpr char kSetTutorialSilencedNotification[] = "nativeComms:SET_TUTORIAL_SILENCED";
inline constexpr char kShowSyncProjectChangedNotification[] = "SHOW_SYNC_PROJECT_CHANGED_NOTIFICATION";
