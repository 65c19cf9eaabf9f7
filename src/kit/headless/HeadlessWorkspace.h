#pragma once
// A workspace that opens nothing: it records every request in order and
// answers from the schemes the test says have a handler (none at first) and
// the content types it gives files (none at first).
// Completions go through the main queue, as the real one's do.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kit/Workspace.h"

namespace kit {

class HeadlessWorkspace : public Workspace {
public:
    struct Request {
        enum class Kind { Uri, File } kind;
        std::string target;
        bool operator==(const Request&) const = default;
    };

    void openUri(const std::string& uri, Completion completion) override;
    void openFile(const std::string& path, Completion completion) override;
    bool hasHandlerForScheme(const std::string& scheme) const override;
    bool fileIsOfContentType(const std::string& path, const std::vector<std::string>& types) const override;

    // Schemes compare without regard to case. Files always open.
    void setHandlerForScheme(const std::string& scheme, bool present);
    // The file at the path is of that content type, and of no kind of it.
    void setContentType(const std::string& path, const std::string& type);
    std::vector<Request> requests() const;
    void clearRequests();

private:
    void record(Request request, bool launched, const std::string& error, Completion completion);

    mutable std::mutex mutex_;
    std::set<std::string> schemes_;
    std::map<std::string, std::string> contentTypes_;
    std::vector<Request> requests_;
};

}  // namespace kit
