#pragma once
// The shell's road to the update manager: static methods only, each one
// question or request forwarded to gVersionManager, with platform text out.
#include <cstdint>

#include "Foundation/PlatformText.h"

class VersionBridge {
public:
    VersionBridge() = delete;

    static bool shouldShowUpdateAvailable();
    static PlatformString getUpdateDetails();
    static bool shouldShowReleaseNotes();
    static void markReleaseNotesRead();
    static PlatformString getReleaseNotesBase64();
    static void initiateCheckForLicensedUpdate();
    static void hideCheckForLicensedUpdateModal();
    static void installUpdate();
    // The last step of start-up: the periodic check begins, then the bundles
    // found waiting are installed and the installed ones validated.
    static void applyPendingJsUpdatesAndValidate();
    // At quit: the periodic check stops (its thread is joined).
    static void stopPeriodicCheck();
    static bool isJavascriptUpdateReady();
    static bool hasRunnableEditor();
    static bool hasDownloadedEditor();
    static bool allowEmbeddedEditor();
    static PlatformString licensedEditorPath();
    static PlatformString licensedReaderPath();
    static PlatformString licensedEditorVersion();
    static PlatformString licensedReaderVersion();
    static std::int64_t licensedEditorFileVersion();
    static std::int64_t licensedReaderFileVersion();
    static bool editorVersionSupportsFetch();
    static bool readerVersionSupportsFetch();
    static bool editorVersionSupportsNewSyncFormat();
    static bool editorVersionSupportsNewSampleFormat();
    static bool editorVersionSupportsCategorySampleFormat();
};
