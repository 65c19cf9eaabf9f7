#pragma once
// A document window of the launched program on the headless kit, for the
// page's requests: the test posts the page's messages through the window's
// message handler and reads back what the window sent, answers the panels
// and alerts it opens, and finds the printer, clipboard, file watcher and
// notification center recorded.
#include <memory>
#include <string>
#include <vector>

#include "PageFixture.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "kit/DistributedNotificationCenter.h"
#include "kit/InProcessDistributedNotificationCenter.h"
#include "kit/headless/HeadlessPasteboard.h"
#include "kit/headless/HeadlessPrinter.h"
#include "kit/Pasteboard.h"
#include "kit/Printer.h"

namespace app_test {

// A window whose state the tests may set as a read or the page would.
class ProbeDocument : public MacDocument {
public:
    using MacDocument::MacDocument;
    using MacDocument::isFileVersionReadOnly_;
    using MacDocument::isFileReadOnly_;
    using MacDocument::focusedFieldIsEditable_;
    using MacDocument::initialVeradureDataSent_;
    using MacDocument::isFileSelected_;
    using MacDocument::storeRelativePaths_;
    using MacDocument::syncEnabled_;
    using MacDocument::syncFileMissing_;
    using MacDocument::syncPath_;
    using MacDocument::syncRootFolders_;
};

class RequestFixture : public PageFixture {
protected:
    void SetUp() override {
        previousPrinter_ = kit::Printer::install(printer_);
        previousPasteboard_ = kit::Pasteboard::install(pasteboard_);
        previousCenter_ = kit::DistributedNotificationCenter::install(center_);
        PageFixture::SetUp();
        window_ = std::make_shared<ProbeDocument>(controller().documentSurroundings());
        controller().addDocument(window_);
        window_->makeWindowControllers();
        window_->showWindows();
        queue_->runUntilIdle();
        view_ = viewOf(*window_);
        view_->clearEvaluatedScripts();
    }

    void TearDown() override {
        if (window_) window_->close();
        window_.reset();
        queue_->runUntilIdle();
        PageFixture::TearDown();
        kit::DistributedNotificationCenter::install(previousCenter_);
        kit::Pasteboard::install(previousPasteboard_);
        kit::Printer::install(previousPrinter_);
    }

    // The page of the window posts one message; the fields are a JSON object's members.
    void Post(const std::string& name, Json::Value fields = Json::Value(Json::objectValue)) {
        PageFixture::Post(*window_, std::move(fields), name);
        queue_->runUntilIdle();
    }

    // What the window has sent its page since the last look, oldest first.
    std::vector<SentMessage> Sent() {
        std::vector<SentMessage> sent = PageFixture::Sent(*window_);
        ForgetSent(*window_);
        return sent;
    }

    std::vector<std::string> SentNames() {
        std::vector<std::string> names;
        for (const SentMessage& message : Sent()) names.push_back(message.name);
        return names;
    }

    // The one message sent since the last look; its data decoded from Base64.
    SentMessage OnlySent() {
        std::vector<SentMessage> sent = Sent();
        if (sent.size() != 1) {
            ADD_FAILURE() << sent.size() << " messages sent";
            return {};
        }
        return sent.front();
    }
    static std::string Text(const SentMessage& message) { return Base64DecodeString(message.data); }
    static Json::Value Payload(const SentMessage& message) {
        std::optional<Json::Value> value = JsonParse(Text(message));
        EXPECT_TRUE(value.has_value()) << message.name << " " << Text(message);
        return value.value_or(Json::Value());
    }

    // The oldest dialog still waiting.
    kit::HeadlessDialogs::Pending Dialog() const {
        const auto pending = dialogs_->pending();
        if (pending.empty()) {
            ADD_FAILURE() << "no dialog is waiting";
            return {};
        }
        return pending.front();
    }
    template <class Request>
    Request DialogOf() const {
        const auto pending = Dialog();
        if (!std::holds_alternative<Request>(pending.request)) {
            ADD_FAILURE() << "the waiting dialog is of another kind";
            return {};
        }
        return std::get<Request>(pending.request);
    }
    void AnswerOpen(const std::vector<std::string>& paths) {
        ASSERT_TRUE(dialogs_->answerOpenPanel(paths));
        queue_->runUntilIdle();
    }
    void AnswerSave(const std::optional<std::string>& path) {
        ASSERT_TRUE(dialogs_->answerSavePanel(path));
        queue_->runUntilIdle();
    }
    void AnswerAlert(int response) {
        ASSERT_TRUE(dialogs_->answerAlert(response));
        queue_->runUntilIdle();
    }

    std::shared_ptr<kit::HeadlessPrinter> printer_ = std::make_shared<kit::HeadlessPrinter>();
    std::shared_ptr<kit::HeadlessPasteboard> pasteboard_ = std::make_shared<kit::HeadlessPasteboard>();
    std::shared_ptr<kit::InProcessDistributedNotificationCenter> center_ =
        std::make_shared<kit::InProcessDistributedNotificationCenter>();
    std::shared_ptr<ProbeDocument> window_;
    std::shared_ptr<kit::HeadlessWebView> view_;

private:
    std::shared_ptr<kit::Printer> previousPrinter_;
    std::shared_ptr<kit::Pasteboard> previousPasteboard_;
    std::shared_ptr<kit::DistributedNotificationCenter> previousCenter_;
};

}  // namespace app_test
