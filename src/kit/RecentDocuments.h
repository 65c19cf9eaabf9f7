#pragma once
// The desktop's list of recently used documents, as far as this program put
// them there. The GTK backend serves it with GtkRecentManager (the user's
// recently-used list, shared with other programs); the headless one keeps
// the list in memory.
#include <memory>
#include <string>
#include <vector>

namespace kit {

class RecentDocuments {
public:
    virtual ~RecentDocuments() = default;

    // Notes the file (an absolute path) as used now.
    virtual void add(const std::string& path, const std::string& mimeType) = 0;
    // The paths this program noted, most recent first.
    virtual std::vector<std::string> paths() const = 0;
    // Forgets what this program noted.
    virtual void clear() = 0;

    static std::shared_ptr<RecentDocuments> shared();
    static std::shared_ptr<RecentDocuments> install(std::shared_ptr<RecentDocuments> recent);
};

}  // namespace kit
