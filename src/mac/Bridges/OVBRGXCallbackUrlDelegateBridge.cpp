#include "Bridges/OVBRGXCallbackUrlDelegateBridge.h"

#include "Sync/Ulysses/OVXCallbackUrlDelegate.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"
#include "kit/Workspace.h"

bool OVBRGXCallbackUrlDelegateBridge::receiveResponse(const PlatformString& url) {
    if (!url || !OVXCallbackUrlDelegate::IsAnswerUrl(*url)) {
        return false;
    }
    kit::MainQueue::shared()->post([text = *url] {
        if (gXCallbackUrlDelegate != nullptr) {
            gXCallbackUrlDelegate->ReceiveResponse(text);
        }
    });
    return true;
}

void OVBRGXCallbackUrlDelegateBridge::openUrl(const PlatformString& url) {
    // The workspace opens asynchronously on the main loop; no thread is needed.
    openUrlInBackground(url);
}

void OVBRGXCallbackUrlDelegateBridge::openUrlInBackground(const PlatformString& url) {
    if (!url) {
        return;
    }
    kit::Workspace::shared()->openUri(*url, [text = *url](bool launched, const std::string& /*error*/) {
        if (launched || gXCallbackUrlDelegate == nullptr) {
            return;
        }
        // Request URLs carry the access token: only the request's identifier is logged.
        kit::Log("OVBRGXCallbackUrlDelegateBridge: request " + OVXCallbackUrlDelegate::RequestIdOfUrl(text) +
                 " could not be opened");
        gXCallbackUrlDelegate->OpenUrlFailed(text);
    });
}
