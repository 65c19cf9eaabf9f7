/*
 * Guards a project against writes based on stale data. A read records the project's hash and
 * modification time; a later write must carry that same hash and still match the disk, or it is
 * refused and the window is told to read again. A successful write records the new hash and time,
 * so the next one passes. Alongside this, a file watch reports outside changes to the same
 * listener and moves to another file when the project file does.
 */
#include "Bridges/ScrivenerBridge.h"

#include <cmath>

#include "Foundation/FileManagerExtensions.h"
#include "Sync/Scrivener/ScrivenerProject.h"
#include "Sync/Scrivener/ScrivenerReader.h"
#include "Sync/Scrivener/ScrivenerWriteBack.h"
#include "Util/JsonUtils.h"
#include "kit/Log.h"

ScrivenerBridge::ScrivenerBridge(const PlatformString& path, FileUpdateCallback fileUpdateCallback)
    : ScrivenerBridgeProtocol(path), fileUpdateRequired_(std::move(fileUpdateCallback)) {
    watchProject();
}

// The watch's callback captures this, so it goes first, while the members it uses still exist.
ScrivenerBridge::~ScrivenerBridge() { watch_.reset(); }

void ScrivenerBridge::watchProject() {
    std::string target = ToStdString(presentedItemURL());
    // With no project file found, the chosen path is watched, so that a file appearing later is
    // noticed.
    if (target.empty()) {
        target = ToStdString(path());
    }
    if (target.empty()) {
        watch_.reset();
        return;
    }
    // presentedItemDidChange comes here after each change, mostly with the same target; the
    // running watch is then kept.
    if (watch_ && watch_->path() == target) {
        return;
    }
    watch_ = kit::FileWatcher::shared()->watch(target, kit::FileWatcher::kDefaultCoalescing,
                                               [this](const kit::FileChange&) { presentedItemDidChange(); });
}

PlatformString ScrivenerBridge::presentedItemURL() const {
    return ToNSString(scrivener::findScrivxPath(ToStdString(path())));
}

void ScrivenerBridge::presentedItemDidChange() {
    kit::Log("ScrivenerBridge.presentedItemDidChange");
    watchProject();  // the project file may have come, gone or been renamed
    informListenerThatReloadRequired();
}

void ScrivenerBridge::informListenerThatReloadRequired() {
    if (fileUpdateRequired_) {
        const FileUpdateCallback listener = fileUpdateRequired_;  // the window may drop the bridge
        // Stays the last step, here and in the callers: the bridge may be gone once the listener
        // returns.
        listener();
    }
}

PlatformString ScrivenerBridge::readProject() {
    bool version2 = false;
    // The hash is taken from the built value, not from its text parsed again.
    const Json::Value representation = scrivener::buildProjectRepresentation(ToStdString(path()), &version2);
    setIsVersion2Project(version2);
    recordLastModifiedTimestamp();
    recordLastReadHash(JsonFindString(representation, "lastReadHash"));
    return ToNSString(representation.isNull() ? std::string() : JsonWriteCompact(representation));
}

PlatformString ScrivenerBridge::readProjectHashFromDisk() const {
    const Json::Value representation = scrivener::buildProjectRepresentation(ToStdString(path()), nullptr);
    return JsonFindString(representation, "lastReadHash");
}

PlatformString ScrivenerBridge::extractLastReadHashFromJson(const PlatformString& json) {
    if (!json) {
        return std::nullopt;
    }
    const std::optional<Json::Value> value = JsonParse(*json);
    if (!value || !value->isObject()) {
        return std::nullopt;
    }
    return JsonFindString(*value, "lastReadHash");
}

std::int64_t ScrivenerBridge::getLastModifiedTimestampMs() const {
    // Rounded down to a whole number: 700.2 and 700.9 both give 700, so
    // hasSyncProjectChangedSinceLastRead sees no difference between them.
    return static_cast<std::int64_t>(std::floor(lastModificationTimestampForPath(ToStdString(path()))));
}

void ScrivenerBridge::updateUnlockedProjectWithRepresentation(const std::string& representation,
                                                              const std::string& ignoredIds,
                                                              const std::string& narrativeFolderId,
                                                              const std::string& changedContentIds, bool shouldReload,
                                                              CompletionHandler completion) {
    // Parsed once, for the hash and for the write.
    const std::optional<Json::Value> parsed = JsonParse(representation);
    // Text that does not parse yields no hash and so ends in the refusal below.
    const PlatformString given = parsed ? JsonFindString(*parsed, "lastReadHash") : std::nullopt;
    PlatformString stored = lastReadHash_;
    // The disk is compared before every write: a file rewritten inside the
    // package need not move the package's modification time.
    if (given && stored && *given == *stored) {
        stored = readProjectHashFromDisk();
    }
    // With "a" given and "a" recorded but "b" on disk, stored has become "b" and the write is
    // refused. With "a" given and "b" recorded, it is refused without reading the disk.
    if (!given || !stored || *given != *stored) {
        if (shouldReload) {
            requestScrivenerToLoadProject();
        }
        // Taken before completion runs, since completion may destroy the bridge; the listener is
        // told only if the bridge is still there.
        const std::weak_ptr<bool> alive = aliveToken();
        completion(ToNSString(refusalJson(kScrivenerChangedOnDisk)));
        if (alive.lock()) {
            informListenerThatReloadRequired();
        }
        return;
    }
    // parsed holds a value here: without one, given would be empty and the method would have
    // returned above.
    const Json::Value answer = scrivener::updateRepresentationValue(ToStdString(path()), *parsed, ignoredIds,
                                                                    narrativeFolderId, changedContentIds);
    if (JsonGetBool(answer, "success")) {
        // Our own save must not count as an outside change at the next sync.
        const Json::Value& again = JsonGetObject(answer, "externalRep");
        const std::optional<std::string> renewed = JsonFindString(again, "lastReadHash");
        // The hash in the answer saves another read; the disk is read only when the answer has
        // none.
        recordLastReadHash(renewed ? PlatformString(renewed) : readProjectHashFromDisk());
        recordLastModifiedTimestamp();
    }
    // Follows the write and the recording, so the hash and time are taken before Scrivener is
    // asked to open the project again.
    if (shouldReload) {
        requestScrivenerToLoadProject();
    }
    completion(ToNSString(JsonWriteCompact(answer)));
}
