/*
 * Hands shared() and install() to SharedService for this interface; posting, observing and
 * delivery are left to the installed backend, and none of that happens here.
 */
#include "kit/DistributedNotificationCenter.h"

#include "kit/SharedService.h"

namespace kit {

using SharedDistributedCenter = SharedService<DistributedNotificationCenter>;

std::shared_ptr<DistributedNotificationCenter> DistributedNotificationCenter::shared() {
    return SharedDistributedCenter::get();
}

std::shared_ptr<DistributedNotificationCenter> DistributedNotificationCenter::install(
    std::shared_ptr<DistributedNotificationCenter> center) {
    return SharedDistributedCenter::install(std::move(center));
}

}  // namespace kit
