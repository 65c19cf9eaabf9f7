/*
 * Keeps the paths newest first and without duplicates, under one mutex; the MIME type is ignored.
 */
#include "kit/headless/HeadlessRecentDocuments.h"

#include <algorithm>

namespace kit {

void HeadlessRecentDocuments::add(const std::string& path, const std::string&) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Adding A to [B, A] gives [A, B], not a second A.
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
    paths_.insert(paths_.begin(), path);
}

std::vector<std::string> HeadlessRecentDocuments::paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
}

void HeadlessRecentDocuments::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.clear();
}

}  // namespace kit
