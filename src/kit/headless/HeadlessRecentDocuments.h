/*
 * Stores the recent paths in a vector, newest first, behind a mutex that const readers lock too;
 * paths() returns a copy.
 */
#pragma once
// The recent-documents list in memory.
#include <mutex>

#include "kit/RecentDocuments.h"

namespace kit {

class HeadlessRecentDocuments : public RecentDocuments {
public:
    void add(const std::string& path, const std::string& mimeType) override;
    std::vector<std::string> paths() const override;
    void clear() override;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

}  // namespace kit
