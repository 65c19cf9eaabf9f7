// The save panel's answer: the extension rule completes the chosen name, and
// a completed name that is taken is asked about before it is answered.
#include <gtest/gtest.h>

#include "Util/PathUtils.h"
#include "kit/headless/HeadlessDialogs.h"
#include "kit/headless/HeadlessWindow.h"
#include "support/TestSupport.h"

namespace {

// Each test runs a save panel on the headless dialogs, answers it with a typed name and checks
// what the caller is told. Save collects the caller's answers in answers_, and Question looks at
// the alert left pending when a completed name is taken. While that alert is open answers_ stays
// empty. Button responses count up from kFirstButton in the order of the alert's buttons, here
// Cancel and then Replace.
constexpr int kCancel = kit::Dialogs::kFirstButton;
constexpr int kReplace = kit::Dialogs::kFirstButton + 1;

class DialogsTest : public testing::Test {
protected:
    // The one file on disk: it makes "plan.ostrel" a taken name, and its contents show at the end
    // whether anything was written.
    void SetUp() override { ostrel::test::WriteWholeFile(dir_.file("plan.ostrel"), "kept"); }

    // Runs the panel and answers it with typed; the answers the caller got.
    void Save(const std::string& typed, bool allowsOtherFileTypes = false) {
        kit::SavePanelRequest request;
        request.allowedExtensions = {"ostrel"};
        request.allowsOtherFileTypes = allowsOtherFileTypes;
        dialogs_->runSavePanel(window_, request, [this](const std::optional<std::string>& path) {
            answers_.push_back(path.value_or("cancelled"));
        });
        // A failed ASSERT returns only from Save, not from the test that called it.
        ASSERT_TRUE(dialogs_->answerSavePanel(dir_.file(typed)));
    }

    // Gives nothing unless exactly one dialog is pending and it is an alert, so a result also
    // shows that the save panel itself is gone. The alert has to belong to the window that the
    // panel ran on.
    std::optional<kit::AlertRequest> Question() const {
        const auto pending = dialogs_->pending();
        if (pending.size() != 1 || !std::holds_alternative<kit::AlertRequest>(pending[0].request)) return std::nullopt;
        EXPECT_EQ(pending[0].parent.lock(), window_);
        return std::get<kit::AlertRequest>(pending[0].request);
    }

    ostrel::test::TempDir dir_;
    std::shared_ptr<kit::HeadlessDialogs> dialogs_ = std::make_shared<kit::HeadlessDialogs>();
    std::shared_ptr<kit::Window> window_ = std::make_shared<kit::HeadlessWindow>();
    std::vector<std::string> answers_;
};

TEST_F(DialogsTest, ANameThePanelSawIsAnsweredAsItIs) {
    struct Case {
        const char* typed;
        bool otherTypes;
        const char* answered;
    };
    // The panel itself asked about a taken name it was given.
    for (const Case& c : {Case{"plan.ostrel", false, "plan.ostrel"}, Case{"plan.OSTREL", false, "plan.OSTREL"},
                          Case{"new", false, "new.ostrel"}, Case{"plan", true, "plan"}}) {
        answers_.clear();
        Save(c.typed, c.otherTypes);
        EXPECT_EQ(answers_, std::vector<std::string>{dir_.file(c.answered)}) << c.typed;
        EXPECT_TRUE(dialogs_->pending().empty()) << c.typed;
    }
}

TEST_F(DialogsTest, ATakenCompletedNameIsReplacedOnlyWhenTheUserSaysSo) {
    Save("plan");
    std::optional<kit::AlertRequest> question = Question();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->messageText, "\u201Cplan.ostrel\u201D already exists. Do you want to replace it?");
    EXPECT_NE(question->informativeText.find("\u201C" + GetFileName(dir_.path()) + "\u201D"), std::string::npos);
    EXPECT_EQ(question->buttons, (std::vector<std::string>{"Cancel", "Replace"}));
    EXPECT_TRUE(answers_.empty());
    ASSERT_TRUE(dialogs_->answerAlert(kReplace));
    EXPECT_EQ(answers_, std::vector<std::string>{dir_.file("plan.ostrel")});

    // Cancel (or closing the question) shows the panel again where it was;
    // the caller hears once, of the final choice.
    for (int response : {kCancel, kit::Dialogs::kAlertDismissed}) {
        answers_.clear();
        Save("plan");
        ASSERT_TRUE(Question());
        ASSERT_TRUE(dialogs_->answerAlert(response));
        const auto pending = dialogs_->pending();
        ASSERT_EQ(pending.size(), 1u);
        const auto* again = std::get_if<kit::SavePanelRequest>(&pending[0].request);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->folder, dir_.path());
        // The panel returns with the completed name, not with the "plan" that was typed.
        EXPECT_EQ(again->suggestedName, "plan.ostrel");
        EXPECT_EQ(again->allowedExtensions, std::vector<std::string>{"ostrel"});
        // "other" completes to a free name, so no second question comes up. The single entry in
        // answers_ then shows that the refused replacement was not reported to the caller.
        ASSERT_TRUE(dialogs_->answerSavePanel(dir_.file("other")));
        EXPECT_EQ(answers_, std::vector<std::string>{dir_.file("other.ostrel")});
    }
    // Agreeing to replace only hands the path to the caller; the panel leaves the file itself
    // untouched.
    EXPECT_EQ(ostrel::test::ReadWholeFile(dir_.file("plan.ostrel")), "kept");
}

}  // namespace
