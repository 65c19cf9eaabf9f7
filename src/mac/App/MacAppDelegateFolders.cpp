// The program's folders, and the start-up purge of working folders that no
// open document holds.
#include "App/MacAppDelegate.h"

#include <algorithm>
#include <filesystem>

#include "App/MacDocumentController.h"
#include "App/WorkingFolderLock.h"
#include "Foundation/FileManagerExtensions.h"
#include "Foundation/PathComponents.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "kit/Log.h"

// Maps each kind of stored file to a named subfolder of the application-support or cache folder,
// and clears out leftover working folders. The lookups return an optional, so a caller must test
// for a path before using it. A working folder carries its document's identifier as its name, and
// the purge relies on this to match folders on disk with open documents.
std::optional<std::string> MacAppDelegate::openDocumentsCacheUrl() {
    return applicationSupportSubFolderWithName(openDocumentsCacheName(), true);
}

std::optional<std::string> MacAppDelegate::oldOpenDocumentsCacheUrl() {
    return applicationCacheSubFolderWithName(openDocumentsCacheName(), true);
}

std::optional<std::string> MacAppDelegate::exampleDocumentsCacheUrl() {
    return applicationCacheSubFolderWithName("Examples", true);
}

std::optional<std::string> MacAppDelegate::exampleDocumentsCacheUrlForExampleName(const std::string& name) {
    const std::optional<std::string> folder = exampleDocumentsCacheUrl();
    // The name becomes one component of the path, so a name that fails the check gives none and is
    // never joined.
    if (!folder || !IsSafePathComponent(name)) return std::nullopt;
    return JoinPath(*folder, name);
}

std::optional<std::string> MacAppDelegate::customTemplateFolderUrl() {
    return applicationSupportSubFolderWithName("Templates", true);
}

std::optional<std::string> MacAppDelegate::specialBackupFolderUrl() {
    return applicationSupportSubFolderWithName("SpecialBackup", true);
}

std::optional<std::string> MacAppDelegate::logsFolderUrl() { return applicationSupportSubFolderWithName("Logs", true); }

void MacAppDelegate::clearUnusedCacheFolders() {
    const std::vector<std::string> open = documentController_->documentIdentifiers();
    if (const std::optional<std::string> root = openDocumentsCacheUrl()) {
        for (const std::string& folder : foldersInDirectory(*root)) {
            // Only the last component is compared: a folder ending in "/abc" stays while a
            // document with identifier "abc" is open.
            if (std::find(open.begin(), open.end(), LastPathComponent(folder)) != open.end()) {
                // The identifier is the page's address at the data server: not logged.
                kit::Log("Document currently open, so preserving cache folder");
                continue;
            }
            // The list above covers this process only; the lock is what keeps another instance's
            // folder from being deleted.
            if (WorkingFolderLock::isHeld(folder)) {
                kit::Log("MacAppDelegate: a working folder is in use by another running instance; kept");
                continue;
            }
            // With an error code the removal reports a file system failure without throwing, so
            // one stubborn folder doesn't stop the loop.
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }
    // The older location goes as a whole, with no check of identifiers or locks, so no live
    // working folder may be placed there.
    if (const std::optional<std::string> old = oldOpenDocumentsCacheUrl()) {
        std::error_code ec;
        std::filesystem::remove_all(*old, ec);
    }
}
