/*
 * Reads and writes a project in the legacy representation by handing the bridge's path to the
 * scrivener functions. The write is reached through the base class's
 * updateProjectWithRepresentation, which settles the lock first; unlike ScrivenerBridge, nothing
 * here compares hashes before writing.
 */
#include "Bridges/LegacyScrivenerBridge.h"

#include "Sync/Scrivener/ScrivenerReader.h"
#include "Sync/Scrivener/ScrivenerWriteBack.h"

LegacyScrivenerBridge::LegacyScrivenerBridge(const PlatformString& path) : ScrivenerBridgeProtocol(path) {}

PlatformString LegacyScrivenerBridge::readProject() {
    bool version2 = false;
    // The reader fills version2 as it goes, so the flag is stored only after this call.
    const std::string text = scrivener::readLegacyProjectRepresentation(ToStdString(path()), &version2);
    setIsVersion2Project(version2);
    return ToNSString(text);
}

void LegacyScrivenerBridge::updateUnlockedProjectWithRepresentation(const std::string& representation,
                                                                    const std::string& ignoredIds,
                                                                    const std::string& narrativeFolderId,
                                                                    const std::string& changedContentIds,
                                                                    bool shouldReload, CompletionHandler completion) {
    const std::string result = scrivener::updateLegacyRepresentation(ToStdString(path()), representation, ignoredIds,
                                                                     narrativeFolderId, changedContentIds);
    // Posted whatever the result says: Scrivener closed the project for this write and needs it
    // back after a failed one too.
    if (shouldReload) {
        requestScrivenerToLoadProject();
    }
    completion(ToNSString(result));
}
