#include "kit/MainQueue.h"

#include <mutex>

#include "kit/HeadlessMainQueue.h"

namespace kit {

namespace {

std::mutex& SharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<MainQueue>& SharedQueue() {
    static std::shared_ptr<MainQueue> queue;
    return queue;
}

}  // namespace

std::shared_ptr<MainQueue> MainQueue::shared() {
    std::lock_guard<std::mutex> lock(SharedMutex());
    if (!SharedQueue()) {
        SharedQueue() = std::make_shared<HeadlessMainQueue>();
    }
    return SharedQueue();
}

std::shared_ptr<MainQueue> MainQueue::install(std::shared_ptr<MainQueue> queue) {
    std::lock_guard<std::mutex> lock(SharedMutex());
    std::swap(SharedQueue(), queue);
    return queue;
}

}  // namespace kit
