// The page's announcement of itself, its data pushes and the messages that
// follow preference and update notices. So far the window only notes that
// its page has announced itself; the start-up series of messages follows.
#include "App/MacDocument.h"

#include "kit/Log.h"

void MacDocument::webAppIsInitialized() {
    reactIsInitialized_ = true;
    kit::Log("MacDocument: the page has announced itself");
}

void MacDocument::webAppFileCreated() {}
void MacDocument::webAppPushedData(const Json::Value&) {}
void MacDocument::webAppSampleLoaded() {}
void MacDocument::preferenceUpdateRequired() {}
void MacDocument::showUpdateStatus(const kit::Notification&) {}
void MacDocument::showWebsiteUpdatesResponse(const kit::Notification&) {}
void MacDocument::showReleaseNotes(const kit::Notification&) {}
void MacDocument::showUpdateMessage(const kit::Notification&) {}
void MacDocument::completedTutorialStepsChanged() {}
void MacDocument::setTutorialSilenced() {}
