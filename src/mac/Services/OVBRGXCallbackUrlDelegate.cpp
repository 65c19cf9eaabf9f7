/*
 * Hands request URLs to the bridge and runs the base class's timers and tasks on the kit's main
 * queue.
 */
#include "Services/OVBRGXCallbackUrlDelegate.h"

#include "Bridges/OVBRGXCallbackUrlDelegateBridge.h"
#include "Foundation/PlatformText.h"
#include "kit/MainQueue.h"

OVBRGXCallbackUrlDelegate::OVBRGXCallbackUrlDelegate() : OVXCallbackUrlDelegate(10) {}

void OVBRGXCallbackUrlDelegate::OpenUrl(const std::string& url) {
    const PlatformString platformUrl = ToNSString(url);
    if (!platformUrl) {
        // The bridge is not asked; the request fails under the URL text as it was given.
        OpenUrlFailed(url);
        return;
    }
    OVBRGXCallbackUrlDelegateBridge::openUrl(platformUrl);
}

OVXCallbackUrlDelegate::TimerId OVBRGXCallbackUrlDelegate::StartTimer(std::chrono::milliseconds delay,
                                                                       std::function<void()> task) {
    // The queue's own identifier serves as the TimerId, so StopTimer can pass it straight to
    // cancel.
    return kit::MainQueue::shared()->postDelayed(delay, std::move(task));
}

void OVBRGXCallbackUrlDelegate::StopTimer(TimerId timer) { kit::MainQueue::shared()->cancel(timer); }

void OVBRGXCallbackUrlDelegate::PostToMainThread(std::function<void()> task) {
    kit::MainQueue::shared()->post(std::move(task));
}
