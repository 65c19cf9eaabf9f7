#pragma once
// The Ulysses engine against the simulated Ulysses, through the program's own
// x-callback-url client: requests leave through the kit's workspace, answers
// come back through the callback bridge and the pumped main queue. Each test
// gets a fresh credential store, preference store, data folder and
// authorisation state.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "Platform/OVUserPreferenceDelegate.h"
#include "Services/OVBRGUserPreferenceDelegate.h"
#include "Sync/Ulysses/OVLegacyUlyssesManager.h"
#include "Sync/Ulysses/OVUlyssesManager.h"
#include "Util/JsonUtils.h"
#include "kit/CredentialStore.h"
#include "kit/InMemoryCredentialStore.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/MainQueue.h"
#include "kit/UserDefaults.h"
#include "kit/Workspace.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/SimulatedUlysses.h"
#include "support/TestSupport.h"

namespace ostrel::test {

class UlyssesTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.Set("XDG_DATA_HOME", dataHome_.path());
        queue = std::make_shared<kit::HeadlessMainQueue>();
        oldQueue_ = kit::MainQueue::install(queue);
        workspace = std::make_shared<SimulatedUlyssesWorkspace>(peer);
        oldWorkspace_ = kit::Workspace::install(workspace);
        credentials = std::make_shared<kit::InMemoryCredentialStore>();
        oldCredentials_ = kit::CredentialStore::install(credentials);
        preferences_ = std::make_unique<OVBRGUserPreferenceDelegate>(std::make_shared<kit::UserDefaults>(""));
        oldPreferences_ = gUserPreferenceDelegate;
        gUserPreferenceDelegate = preferences_.get();
        OVUlyssesManager::ResetAuthorization();
        OVLegacyUlyssesManager::ResetAuthorization();
    }

    void TearDown() override {
        // Engines go first: they cancel their requests on the queue that holds their timers.
        destroyEngines();
        queue->runUntilIdle();
        gUserPreferenceDelegate = oldPreferences_;
        kit::CredentialStore::install(oldCredentials_);
        kit::Workspace::install(oldWorkspace_);
        kit::MainQueue::install(oldQueue_);
    }

    virtual void destroyEngines() {}

    void pump() { queue->runUntilIdle(); }

    static Json::Value Parse(const std::string& text) {
        std::optional<Json::Value> value = JsonParse(text);
        EXPECT_TRUE(value.has_value()) << text;
        return value.value_or(Json::Value());
    }

    const std::string& dataHome() const { return dataHome_.path(); }
    std::string dataPath(const std::string& relative) const {
        return dataHome_.path() + "/ostrel-sendral/" + relative;
    }

    SimulatedUlysses peer;
    std::shared_ptr<kit::HeadlessMainQueue> queue;
    std::shared_ptr<SimulatedUlyssesWorkspace> workspace;
    std::shared_ptr<kit::InMemoryCredentialStore> credentials;
    OVUserPreferenceDelegate* preferences() { return preferences_.get(); }

private:
    TempDir dataHome_;
    ScopedEnvironment environment_;
    std::shared_ptr<kit::MainQueue> oldQueue_;
    std::shared_ptr<kit::Workspace> oldWorkspace_;
    std::shared_ptr<kit::CredentialStore> oldCredentials_;
    std::unique_ptr<OVBRGUserPreferenceDelegate> preferences_;
    OVUserPreferenceDelegate* oldPreferences_ = nullptr;
};

}  // namespace ostrel::test
