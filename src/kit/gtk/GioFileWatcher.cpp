/*
 * Turns GIO's folder events into notes to a FileChangeCoalescer, which holds the caller's
 * callback. Events from the parent folder count only when they concern the item's current name,
 * which changes as renames are followed; every event from inside a watched folder counts as a
 * change. The signals carry a bare pointer to the watch, so its destructor detaches them before
 * the coalescer goes.
 */
#include "kit/gtk/GioFileWatcher.h"

#include <gio/gio.h>

#include "Util/PathUtils.h"
#include "kit/Log.h"

namespace kit {

namespace {

std::string TakeBasename(GFile* file) {
    // Only some events carry a second file; a missing one gives an empty name.
    if (file == nullptr) {
        return {};
    }
    char* name = g_file_get_basename(file);
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

// One monitor and the handler it calls, released together.
struct Monitor {
    GFileMonitor* monitor = nullptr;
    gulong handler = 0;

    void Release() {
        // Covers a monitor that could not be opened as well as a second call.
        if (monitor == nullptr) {
            return;
        }
        g_signal_handler_disconnect(monitor, handler);
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
        monitor = nullptr;
    }
};

class GioWatch : public FileWatcher::Watch {
public:
    GioWatch(const std::string& path, std::chrono::milliseconds coalescing, FileWatcher::Callback callback)
        : coalescer_(path, coalescing, std::move(callback)) {
        folder_ = FolderOfFilePath(path);
        name_ = SplitFilePath(path).name;
        // Watching the parent lets the watch outlive a replaced or removed item, and notice one
        // created later.
        parent_ = Open(folder_, G_CALLBACK(OnParentEvent));
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            inside_ = Open(path, G_CALLBACK(OnInsideEvent));
        }
    }

    ~GioWatch() override {
        parent_.Release();
        inside_.Release();
        coalescer_.cancel();
    }

    std::string path() const override { return coalescer_.path(); }

private:
    Monitor Open(const std::string& folder, GCallback handler) {
        Monitor opened;
        GFile* file = g_file_new_for_path(folder.c_str());
        GError* error = nullptr;
        // With this flag a rename inside the folder arrives as one RENAMED event with both files,
        // which OnParentEvent relies on, instead of a deletion and a creation.
        opened.monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
        g_object_unref(file);
        if (opened.monitor == nullptr) {
            Log(std::string("GioFileWatcher: cannot watch a folder: ") + (error != nullptr ? error->message : ""));
            g_clear_error(&error);
            // The empty monitor is kept; the watch goes on without events from this folder.
            return opened;
        }
        opened.handler = g_signal_connect(opened.monitor, "changed", handler, this);
        return opened;
    }

    static void OnParentEvent(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
        auto* self = static_cast<GioWatch*>(data);
        const std::string name = TakeBasename(file);
        if (event == G_FILE_MONITOR_EVENT_RENAMED) {
            const std::string otherName = TakeBasename(other);
            if (name == self->name_ && !otherName.empty()) {
                // After a.txt is renamed to b.txt, later events are matched against b.txt, so a
                // second rename is followed too.
                self->name_ = otherName;
                self->coalescer_.noteRename(JoinFilePath(self->folder_, otherName));
            } else if (otherName == self->name_) {
                self->coalescer_.noteChange();  // renamed onto the name: replaced
            }
            return;
        }
        if (name == self->name_) {
            self->coalescer_.noteChange();
        }
    }

    static void OnInsideEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
        static_cast<GioWatch*>(data)->coalescer_.noteChange();
    }

    FileChangeCoalescer coalescer_;
    std::string folder_;
    std::string name_;
    Monitor parent_;
    Monitor inside_;
};

}  // namespace

std::unique_ptr<FileWatcher::Watch> GioFileWatcher::watch(const std::string& path,
                                                          std::chrono::milliseconds coalescing, Callback callback) {
    return std::make_unique<GioWatch>(path, coalescing, std::move(callback));
}

}  // namespace kit
