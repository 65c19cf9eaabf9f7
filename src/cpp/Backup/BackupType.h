#pragma once
// The kinds of automatic backup file, with their index texts and the words
// that name their files.
#include <cstdint>
#include <string>

enum class BackupType : int32_t {
    Full = 0,       // a complete document
    Partial = 1,    // the veradure JSON and the attachments the previous backup lacked
    Increment = 2,  // the veradure JSON only
    None = 3,       // nothing changed; no file is made
};

// "Full", "Partial", "Increment"; "None" for any other value.
std::string BackupTypeToString(BackupType type);
// The three names in any letter case; None for any other text.
BackupType BackupTypeFromString(const std::string& text);
// "full", "partial", "increment"; "full" for any other value.
std::string BackupTypeFileWord(BackupType type);
