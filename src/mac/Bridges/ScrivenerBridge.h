#pragma once
// The Scrivener bridge of a document window for editors from version 3.2.0
// on: it reads the project into the current representation, watches the
// project file for outside changes (and tells the window, which reads the
// project again), and refuses a write when the project on disk is no longer
// the one the web application last received: the representation's
// "lastReadHash" must equal the hash of the last read and the hash of the
// project on disk now. The bridge's own write renews the recorded hash.
#include <cstdint>
#include <functional>
#include <memory>

#include "Bridges/ScrivenerBridgeProtocol.h"
#include "kit/FileWatcher.h"

inline constexpr char kScrivenerChangedOnDisk[] =
    "The Scrivener project was updated on disk. Please review the changes in the Sync Panel and try again.";

class ScrivenerBridge : public ScrivenerBridgeProtocol {
public:
    using FileUpdateCallback = std::function<void()>;

    // initWithPath:fileUpdateCallback:
    ScrivenerBridge(const PlatformString& path, FileUpdateCallback fileUpdateCallback);
    ~ScrivenerBridge() override;

    PlatformString readProject() override;

    const PlatformString& lastReadHash() const { return lastReadHash_; }
    void setLastReadHash(const PlatformString& hash) { lastReadHash_ = hash; }

    // The project read again, its "lastReadHash" only; nothing is recorded.
    PlatformString readProjectHashFromDisk() const;
    // The top-level text member "lastReadHash"; none when there is none.
    static PlatformString extractLastReadHashFromJson(const PlatformString& json);
    void recordLastReadHash(const PlatformString& hash) { lastReadHash_ = hash; }
    // Whole seconds since 2001-01-01 of the bridge's path (despite the name).
    std::int64_t getLastModifiedTimestampMs() const;
    void recordLastModifiedTimestamp() { lastSyncModifiedMs_ = getLastModifiedTimestampMs(); }
    bool hasSyncProjectChangedSinceLastRead() const { return getLastModifiedTimestampMs() > lastSyncModifiedMs_; }
    void informListenerThatReloadRequired();

    // The file the bridge watches: the project file, worked out anew.
    PlatformString presentedItemURL() const;
    void presentedItemDidChange();

protected:
    void updateUnlockedProjectWithRepresentation(const std::string& representation, const std::string& ignoredIds,
                                                 const std::string& narrativeFolderId,
                                                 const std::string& changedContentIds, bool shouldReload,
                                                 CompletionHandler completion) override;
    const char* logName() const override { return "ScrivenerBridge"; }

private:
    // Watches the project file, or the chosen path while it holds none.
    void watchProject();

    FileUpdateCallback fileUpdateRequired_;
    std::int64_t lastSyncModifiedMs_ = 0;
    PlatformString lastReadHash_ = std::string();
    std::unique_ptr<kit::FileWatcher::Watch> watch_;
};
