#pragma once
// What a document window holds as its Ulysses bridge, current or legacy.
// The window calls it on the main thread; every callback runs there too.
#include <functional>

#include "Foundation/PlatformText.h"

class UlyssesBridgeProtocol {
public:
    using TreeHandler = std::function<void(const PlatformString& json)>;
    using AuthHandler = std::function<void()>;
    using ProgressHandler = std::function<void(const PlatformString& label, double fraction)>;
    using CompletionHandler = std::function<void(const PlatformString& resultJson)>;

    virtual ~UlyssesBridgeProtocol() = default;

    // Reads the whole library; the entire-tree handler receives it once.
    virtual void requestEntireTreeUpdate() = 0;
    // Reads the root folders (nothing happens without them); the manuscript
    // handler receives the tree once, or "" when the read failed (the main root
    // or a sheet never read before could not be read, or access was denied).
    virtual void requestManuscriptTreeUpdate() = 0;
    // Writes the page's representation into Ulysses. completion receives the
    // result once, also when the update cannot run ("success" false, "error").
    virtual void updateProjectWithRepresentation(const PlatformString& representation,
                                                 const PlatformString& ignoredIds, ProgressHandler progressHandler,
                                                 CompletionHandler completionHandler) = 0;
    // The chosen root folders' identifiers, comma-separated, main root first.
    virtual PlatformString rootFolders() const = 0;
    virtual void setRootFolders(const PlatformString& rootFolders) = 0;
    virtual PlatformString pendingRepresentationUpdate() const = 0;
    virtual void setPendingRepresentationUpdate(const PlatformString& update) = 0;
};
