// The window's part in syncing with Scrivener and Ulysses; not built yet, so
// the page's sync requests do nothing.
#include "App/MacDocument.h"

void MacDocument::webAppPushedSyncConfig(const Json::Value&) {}
void MacDocument::webAppUpdateExternalRep(const Text&, const Text&, const Text&, const Text&) {}
void MacDocument::showSyncProjectChanged() {}
void MacDocument::updateSyncProject(bool) {}
