/*
 * Keeps one optional string under a mutex and answers reads by a task on the main queue.
 */
#include "kit/headless/HeadlessPasteboard.h"

#include "kit/MainQueue.h"

namespace kit {

void HeadlessPasteboard::setString(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
}

void HeadlessPasteboard::readString(ReadCompletion completion) {
    if (!completion) return;
    // The text is taken now; a later setString() does not change this answer.
    MainQueue::shared()->post([completion = std::move(completion), text = this->text()] { completion(text); });
}

std::optional<std::string> HeadlessPasteboard::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

}  // namespace kit
