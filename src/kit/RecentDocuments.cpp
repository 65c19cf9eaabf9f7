#include "kit/RecentDocuments.h"

#include "kit/SharedService.h"

namespace kit {

using SharedRecentDocuments = SharedService<RecentDocuments>;

std::shared_ptr<RecentDocuments> RecentDocuments::shared() { return SharedRecentDocuments::get(); }

std::shared_ptr<RecentDocuments> RecentDocuments::install(std::shared_ptr<RecentDocuments> recent) {
    return SharedRecentDocuments::install(std::move(recent));
}

}  // namespace kit
