#include "kit/headless/HeadlessWorkspace.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/headless/HeadlessMainQueue.h"

namespace {

using kit::HeadlessWorkspace;
using Kind = HeadlessWorkspace::Request::Kind;

class WorkspaceTest : public testing::Test {
protected:
    void SetUp() override { previous_ = kit::MainQueue::install(queue_); }
    void TearDown() override { kit::MainQueue::install(previous_); }

    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::MainQueue> previous_;
};

TEST_F(WorkspaceTest, RecordsRequestsAndAnswersOnTheMainQueueAfterTheCallReturns) {
    HeadlessWorkspace workspace;
    workspace.setHandlerForScheme("Ulysses", true);
    std::vector<std::string> answers;
    auto note = [&](bool launched, const std::string& error) {
        answers.push_back(std::string(launched ? "yes" : "no") + ":" + error);
    };
    // Registered as "Ulysses" and opened as "ULYSSES": schemes are compared without regard to
    // case, while the request keeps the spelling it was given.
    workspace.openUri("ULYSSES://x-callback-url/open?x=1&y=2", note);
    workspace.openUri("https://example.invalid/", note);
    workspace.openFile("/tmp/a file.pdf", note);
    // A request may come without a callback. It is recorded all the same, hence four requests but
    // three answers.
    workspace.openUri("mailto:someone@example.invalid", nullptr);
    EXPECT_TRUE(answers.empty());

    queue_->runUntilIdle();
    // No program was registered for https, so it is refused with an error text; the file opens
    // without any registration.
    EXPECT_EQ(answers, (std::vector<std::string>{"yes:", "no:Operation not supported", "yes:"}));
    EXPECT_EQ(workspace.requests(), (std::vector<HeadlessWorkspace::Request>{
                                        {Kind::Uri, "ULYSSES://x-callback-url/open?x=1&y=2"},
                                        {Kind::Uri, "https://example.invalid/"},
                                        {Kind::File, "/tmp/a file.pdf"},
                                        {Kind::Uri, "mailto:someone@example.invalid"},
                                    }));
    EXPECT_TRUE(workspace.hasHandlerForScheme("ulysses"));
    workspace.setHandlerForScheme("ULYSSES", false);
    EXPECT_FALSE(workspace.hasHandlerForScheme("ulysses"));
}

TEST_F(WorkspaceTest, SharedInstanceIsTheOneInstalledLast) {
    auto before = kit::Workspace::shared();
    ASSERT_NE(before, nullptr);
    auto mine = std::make_shared<HeadlessWorkspace>();
    // install() returns the instance it replaces, which is how the one from before is put back
    // below.
    EXPECT_EQ(kit::Workspace::install(mine), before);
    EXPECT_EQ(kit::Workspace::shared(), mine);
    EXPECT_EQ(kit::Workspace::install(before), mine);
    EXPECT_EQ(kit::Workspace::shared(), before);
}

}  // namespace
