#pragma once
// The keys of the application-wide preferences in the user defaults, and the
// notification posted when they changed. The preference manager keeps them;
// the message bridge and the windows read some of them directly.
#include <string_view>

inline constexpr std::string_view kPreferenceUpdateRequiredNotification = "PREFERENCE_UPDATE_REQUIRED_NOTIFICATION";
inline constexpr std::string_view kAnalyticsClientIdKey = "ANALYTICS_CID";
inline constexpr std::string_view kAnalyticsUserIdKey = "analyticsUserId";
inline constexpr std::string_view kAutoBackupEnabledKey = "autoBackupEnabled";
inline constexpr std::string_view kAutoBackupLocationKey = "autoBackupLocation";
inline constexpr std::string_view kGlobalFontSizeKey = "globalFontSize";
inline constexpr std::string_view kInspectorBehaviorKey = "inspectorBehavior";
inline constexpr std::string_view kSkinKey = "skin";
inline constexpr std::string_view kPreferencesImportedKey = "TWPreferencesImported";
