#pragma once
// The fixed texts of the document window's alerts, each written once; the
// window raises them with showAlertWithMessage, confirmActionWithMessage or
// showAlertWithTitle (MacDocumentDialogs.cpp). Kept exactly as the program
// has always shown them.
#include <string>

namespace AlertText {

inline constexpr char kReadOnlyTitle[] = "File opened in read-only mode";
inline constexpr char kReadOnlyMessage[] =
    "This file was created with a newer version of Ostrel Sendral.\n\nUpdate Ostrel Sendral to edit this file.";
inline constexpr char kDataErrorTitle[] = "An unexpected error has occurred";
inline constexpr char kDataErrorMessage[] =
    "Please close and reopen your file.\nA backup of your file has been created.\nError code 3091.\n\nClick OK to "
    "learn more.";
// When no backup could be made, the alert does not claim one.
inline constexpr char kDataErrorWithoutBackupMessage[] =
    "Please close and reopen your file.\nNo backup of your file could be made.\nError code 3091.\n\nClick OK to "
    "learn more.";
inline constexpr char kLinkedFileMissing[] = "Unabled to open file: file does not exist";
inline constexpr char kLinksNotRelative[] = "One or more links could not be converted to relative paths.";
inline constexpr char kScrivenerUnreadable[] =
    "Could not read Scrivener file.\nPlease select a Scrivener 3 project file. Syncing with earlier versions of "
    "Scrivener are not supported.";
// A project file larger than any project could be is not read at all.
inline constexpr char kScrivenerTooLarge[] =
    "Could not read Scrivener file.\nThe project file is far larger than a Scrivener project can be, so it was not "
    "read.";

// The question before a template of that name is written over.
inline std::string TemplateExists(const std::string& name) {
    return "A template named \"" + name + "\" already exists. Do you wish to overwrite it?";
}

}  // namespace AlertText
