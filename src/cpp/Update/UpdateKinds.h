#pragma once
// The names that belong to each kind of web application: its server section,
// its preference keys and its files in the cache folder.
struct UpdateKind {
    const char* section;
    const char* launchKey;
    const char* authKey;
    const char* versionKey;
    const char* minShellKey;
    const char* pendingRecordName;
    const char* releaseNotesName;
};

inline constexpr UpdateKind kEditorKind{"editor",         "launchEditor", "launchEditorAuth", "editorVersion",
                                        "editorMinShell", "squawk",       "editorNotes.html"};
inline constexpr UpdateKind kReaderKind{"readonly",       "launchReader", "launchReaderAuth", "readerVersion",
                                        "readerMinShell", "screech",      "readerNotes.html"};

inline const UpdateKind& KindFor(bool isReader) { return isReader ? kReaderKind : kEditorKind; }
