#pragma once
// The notifications that the update services post; every document window
// observes them.
inline constexpr char kShowUpdateStatusNotification[] = "SHOW_UPDATE_STATUS";
inline constexpr char kShowReleaseNotesNotification[] = "SHOW_RELEASE_NOTES_NOTIFICATION";
inline constexpr char kShowWebsiteUpdatesNotification[] = "SHOW_WEBSITE_UPDATES_NOTIFICATION";
inline constexpr char kJavascriptUpdatedNotification[] = "JAVASCRIPT_UPDATED_NOTIFICATION";
// Payload {"errorMsg": a message for the user}.
inline constexpr char kShowUpdateMessageNotification[] = "SHOW_UPDATE_MESSAGE_NOTIFICATION";
