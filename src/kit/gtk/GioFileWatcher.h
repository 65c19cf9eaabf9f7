#pragma once
// The file watcher of the GTK backend: a GFileMonitor on the watched item's
// parent folder reports events on the item's name (a rewrite, an atomic
// replace, a removal, a rename, which is followed), and for a folder a
// second monitor on the folder itself reports its direct entries. GIO calls
// back on the main context of the thread that made the watch: make it on the
// main thread.
#include "kit/FileWatcher.h"

namespace kit {

class GioFileWatcher : public FileWatcher {
public:
    std::unique_ptr<Watch> watch(const std::string& path, std::chrono::milliseconds coalescing,
                                 Callback callback) override;
};

}  // namespace kit
