/*
 * Classifies names in the backup store by their text alone, without touching the disk.
 */
#include "Backup/BackupStoreNames.h"

#include "Util/PathUtils.h"
#include "Util/StringUtils.h"

namespace BackupStoreNames {

bool IsGuidText(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (HexDigitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

// A dated backup still in use matches by its extension too, so callers must spare the files the
// index lists.
bool IsLeftoverName(const std::string& name) {
    // Tested first so that no pattern below can claim these two.
    if (name == kLatestName || name == kIndexName) {
        return false;
    }
    // With "x.{guid}", the part after the last dot is tested.
    const size_t dot = name.rfind('.');
    return name.starts_with('.') || name.starts_with(kRollForwardPrefix) || name.starts_with(kCachePrefix) ||
           IsGuidText(name) || (dot != std::string::npos && IsGuidText(name.substr(dot + 1))) ||
           GetFileExtension(name) == kBackupExtension;
}

}  // namespace BackupStoreNames
