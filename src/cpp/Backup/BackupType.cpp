/*
 * Maps backup types to their texts and back through two tables indexed by the enum's numeric
 * value, so both tables must keep the enum's order.
 */
#include "Backup/BackupType.h"

#include "Util/StringUtils.h"

namespace {

constexpr const char* kTypeNames[] = {"Full", "Partial", "Increment"};
constexpr const char* kFileWords[] = {"full", "partial", "increment"};

// Guards the table lookups: None (3), or an integer outside 0 to 2 cast to the type, gets the
// caller's fallback instead.
bool IsStoredType(BackupType type) {
    const auto value = static_cast<int32_t>(type);
    return value >= 0 && value <= 2;
}

}  // namespace

std::string BackupTypeToString(BackupType type) {
    return IsStoredType(type) ? kTypeNames[static_cast<int32_t>(type)] : "None";
}

BackupType BackupTypeFromString(const std::string& text) {
    for (int32_t value = 0; value <= 2; ++value) {
        if (EqualsIgnoreCase(text, kTypeNames[value])) {
            return static_cast<BackupType>(value);
        }
    }
    return BackupType::None;
}

std::string BackupTypeFileWord(BackupType type) {
    return IsStoredType(type) ? kFileWords[static_cast<int32_t>(type)] : kFileWords[0];
}
