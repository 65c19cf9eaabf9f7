#pragma once
// The desktop's file chooser, simulated on a session bus of the test's own:
// it owns the desktop portal's name and answers the FileChooser portal's
// OpenFile and SaveFile as a person would, with the file the test names, so
// that a program run as a child with GDK_DEBUG=portals shows its real file
// panels through it. It runs on a thread of its own.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/BusThread.h"
#include "e2e/support/Waiting.h"

typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace e2e {

class FilePortal {
public:
    // What a program asked for.
    struct Request {
        std::string method;  // "OpenFile" or "SaveFile"
        std::string title;
        std::string currentName;    // the name a save panel proposes
        std::string currentFolder;  // the folder it starts in
        bool multiple = false;
        // The filters' patterns, in order ("*.tsv", ...).
        std::vector<std::string> patterns;
    };

    // Variables that make a program use the portal, beside the bus's address.
    static const char* const kProgramVariable;  // "GDK_DEBUG"
    static const char* const kProgramValue;     // "portals"

    explicit FilePortal(const std::string& busAddress);
    ~FilePortal();
    FilePortal(const FilePortal&) = delete;
    FilePortal& operator=(const FilePortal&) = delete;

    // Whether it owns the portal's name.
    bool ready() const { return ready_; }

    // Waits for the next panel, answers it with path (nothing: cancelled)
    // and tells what it asked.
    std::optional<Request> answer(const std::optional<std::string>& path, std::chrono::milliseconds timeout = kPatience);

private:
    struct Pending {
        Request request;
        std::string sender;
        std::string handle;
    };
    void serve(GDBusConnection* connection);
    static void OnMethodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, void* self);

    bool ready_ = false;
    int handles_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;
    // Last: it stops before the rest goes.
    std::unique_ptr<BusThread> bus_;
};

}  // namespace e2e
