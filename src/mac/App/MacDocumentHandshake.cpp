// The page's announcement of itself, its data pushes and the messages that
// follow preference and update notices. So far the window only notes that
// its page has announced itself; the start-up series of messages follows.
#include "App/MacDocument.h"

#include <chrono>

#include "kit/Log.h"
#include "kit/MainQueue.h"

void MacDocument::webAppIsInitialized() {
    reactIsInitialized_ = true;
    kit::Log("MacDocument: the page has announced itself");
    // The sync data follows the start-up series, forced, 0.3 s later.
    kit::MainQueue::shared()->postDelayed(std::chrono::milliseconds(300), [weak = weakSelf()] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) self->updateSyncProject(true);
    });
}

void MacDocument::webAppPushedData(const Json::Value&) {}
void MacDocument::webAppSampleLoaded() {}
void MacDocument::webServerDidRestart(unsigned) {}
void MacDocument::preferenceUpdateRequired() {}
void MacDocument::showUpdateStatus() {}
void MacDocument::showWebsiteUpdatesResponse(const std::string&) {}
void MacDocument::showReleaseNotes() {}
void MacDocument::showUpdateMessage(const std::string&) {}
void MacDocument::completedTutorialStepsChanged() {}
void MacDocument::setTutorialSilenced() {}
