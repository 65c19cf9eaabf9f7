/*
 * Keeps the process's main queue in its SharedService slot, which shared() reads and install()
 * fills.
 */
#include "kit/MainQueue.h"

#include "kit/SharedService.h"

namespace kit {

using SharedMainQueue = SharedService<MainQueue>;

std::shared_ptr<MainQueue> MainQueue::shared() { return SharedMainQueue::get(); }

std::shared_ptr<MainQueue> MainQueue::install(std::shared_ptr<MainQueue> queue) {
    return SharedMainQueue::install(std::move(queue));
}

}  // namespace kit
