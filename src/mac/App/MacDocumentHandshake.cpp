// The page's announcement of itself, its data pushes and the messages that
// follow preference and update notices. So far the window only notes that
// its page has announced itself; the start-up series of messages follows.
#include "App/MacDocument.h"

#include "kit/Log.h"

void MacDocument::webAppIsInitialized() {
    reactIsInitialized_ = true;
    kit::Log("MacDocument: the page has announced itself");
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
