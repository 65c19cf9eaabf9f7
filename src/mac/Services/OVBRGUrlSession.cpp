/*
 * Cancels by setting the flag before the wake-up runs, so the woken thread finds it set.
 */
#include "Services/OVBRGUrlSession.h"

#include <utility>

void OVBRGUrlSession::invalidateAndCancel() {
    cancelled_.store(true);
    std::lock_guard<std::mutex> lock(mutex_);
    // Called under the mutex, so setWakeUp cannot remove it meanwhile.
    if (wakeUp_) wakeUp_();
}

void OVBRGUrlSession::setWakeUp(std::function<void()> wakeUp) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}
