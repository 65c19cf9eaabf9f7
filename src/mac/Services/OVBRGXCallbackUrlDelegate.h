#pragma once
// The x-callback-url client's platform half: request URLs open through the
// kit's workspace (GIO, never a shell), timers and posted work run on the
// kit's main queue. A URL that the desktop cannot open fails its request at
// once.
#include "Sync/Ulysses/OVXCallbackUrlDelegate.h"

class OVBRGXCallbackUrlDelegate : public OVXCallbackUrlDelegate {
public:
    OVBRGXCallbackUrlDelegate();

protected:
    void OpenUrl(const std::string& url) override;
    TimerId StartTimer(std::chrono::milliseconds delay, std::function<void()> task) override;
    void StopTimer(TimerId timer) override;
    void PostToMainThread(std::function<void()> task) override;
};
