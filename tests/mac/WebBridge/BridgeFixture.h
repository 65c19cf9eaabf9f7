/*
 * Sets up what a message handler needs to run without a window: a main queue run by hand, a
 * headless view at the editor's address, a recording delegate and the handler joining them. A test
 * posts JSON as the page would, pumps the queue where work was deferred, then reads the delegate's
 * calls or the captured log lines. The queue and the log sink are installed outside the fixture,
 * so tear-down has to take both back.
 */
#pragma once
// A handler on a headless web view that shows the application's editor page,
// with a recording delegate and the log lines written meanwhile.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "BridgeTestSupport.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "kit/headless/HeadlessWebView.h"
#include "kit/Log.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "support/TestSupport.h"

namespace bridge_test {

// Text that does not parse gives nullopt, while the text null gives a value holding JSON null, so
// the two stay distinguishable.
inline std::optional<Json::Value> ParseForTest(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return std::nullopt;
    return value;
}

class BridgeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The user defaults live in a folder of the test's own.
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        previousQueue_ = kit::MainQueue::install(mainQueue_);
        kit::SetLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.push_back(line);
        });
        view = std::make_shared<kit::HeadlessWebView>();
        view->setUri("ostrelApp://editor/index.html?docId=3F2504E0-4F89-41D3-9A0C-0305E82C3301");
        delegate = std::make_shared<RecordingDelegate>();
        handler = std::make_shared<ScriptMessageHandler>(view, delegate);
    }
    void TearDown() override {
        // The handler goes first, and what it left on the queue then runs while the sink and the
        // queue are still installed.
        handler.reset();
        mainQueue_->runUntilIdle();
        // The sink captures this, so it has to be gone before log_ and its mutex are destroyed.
        kit::SetLogSink(nullptr);
        kit::MainQueue::install(previousQueue_);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // A failed assertion leaves Post alone; the test's body carries on after it.
    void Post(const std::string& json) { ASSERT_TRUE(view->postScriptMessage("nativeCommsBroadcast", json)); }
    std::vector<std::string> LogLines() {
        // Copied under the lock, so a test can walk the result while more lines arrive.
        std::lock_guard<std::mutex> lock(logMutex_);
        return log_;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.clear();
    }
    void PumpMainQueue() { mainQueue_->runUntilIdle(); }

    std::shared_ptr<kit::HeadlessWebView> view;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<ScriptMessageHandler> handler;

private:
    ostrel::test::TempDir config_;
    std::shared_ptr<kit::HeadlessMainQueue> mainQueue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::MainQueue> previousQueue_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

}  // namespace bridge_test
