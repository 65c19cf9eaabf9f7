#pragma once
// The fixed names of the backup store and the rules for names found in it.
#include <string>

namespace BackupStoreNames {

inline constexpr const char* kIndexName = "index.json";
inline constexpr const char* kLatestName = "latest.ostrelBk";
inline constexpr const char* kBackupExtension = "ostrelBk";
inline constexpr const char* kDocumentExtension = "ostrel";
inline constexpr const char* kRollForwardPrefix = "rollForward";
inline constexpr const char* kCachePrefix = "cache_";

// The GUID text form 8-4-4-4-12 of hexadecimal digits (either case): the only
// names that a document's backup folder may have.
bool IsGuidText(const std::string& text);

// A name that only an unfinished write leaves in a document's folder when no
// record uses it: a temporary of an atomic write or of the archive writer, a
// merge's work folder or output, a snapshot, a backup file not (or no longer)
// in the index. Never the latest copy.
bool IsLeftoverName(const std::string& name);

}  // namespace BackupStoreNames
