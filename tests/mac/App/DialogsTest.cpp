// The window's alerts, the page's dialog requests and script panels, one
// sheet at a time, and the settings of its file panels.
#include "App/AlertTexts.h"
#include "PageFixture.h"

namespace app_test {
namespace {

constexpr int kFirst = kit::Dialogs::kFirstButton;
using Panel = MacDocument::FilePanel;

class DialogsTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        Announce(*welcome_);
        queue_->runUntilIdle();
        ForgetSent(*welcome_);
    }

    const kit::AlertRequest& OnlyAlert() {
        alerts_ = PendingAlerts();
        EXPECT_EQ(alerts_.size(), 1u);
        if (alerts_.empty()) alerts_.emplace_back();
        return alerts_.front();
    }

    std::vector<kit::AlertRequest> alerts_;
};

TEST_F(DialogsTest, TheSixAlertsHaveTheirTitlesButtonsAndAnswers) {
    std::string answer;
    auto record = [&answer](auto value) {
        if constexpr (std::is_same_v<decltype(value), bool>) {
            answer = value ? "YES" : "NO";
        } else if constexpr (std::is_same_v<decltype(value), int>) {
            answer = std::to_string(value);
        } else {
            answer = value;
        }
    };
    struct Case {
        std::string name;
        std::function<void()> show;
        std::string title;
        std::vector<std::string> buttons;
        int response;
        std::string answer;
    };
    MacDocument& d = *welcome_;
    const Case cases[] = {
        {"alert", [&] { d.showAlertWithMessage("Hello", record); }, "Ostrel Sendral", {"OK"}, kFirst, "1000"},
        {"confirm OK", [&] { d.confirmActionWithMessage("Hello", record); }, "Ostrel Sendral", {"OK", "Cancel"}, kFirst, "YES"},
        {"confirm Cancel", [&] { d.confirmActionWithMessage("Hello", record); }, "Ostrel Sendral", {"OK", "Cancel"}, kFirst + 1, "NO"},
        {"titled", [&] { d.showAlertWithTitle("T", "Hello", record); }, "T", {"OK"}, kFirst, "1000"},
        {"ok/cancel", [&] { d.showOkCancelDialogWithTitle("T", "Hello", record); }, "T", {"OK", "Cancel"}, kFirst + 1, "NO"},
        {"yes/no", [&] { d.showYesNoDialogWithTitle("T", "Hello", record); }, "T", {"Yes", "No"}, kFirst, "YES"},
        {"yes/no/cancel no", [&] { d.showYesNoCancelDialogWithTitle("T", "Hello", record); }, "T", {"Yes", "No", "Cancel"}, kFirst + 1, "No"},
        {"yes/no/cancel closed", [&] { d.showYesNoCancelDialogWithTitle("T", "Hello", record); }, "T", {"Yes", "No", "Cancel"},
         kit::Dialogs::kAlertDismissed, "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer.clear();
        c.show();
        const kit::AlertRequest& alert = OnlyAlert();
        EXPECT_EQ(alert.messageText, c.title);
        EXPECT_EQ(alert.informativeText, "Hello");
        EXPECT_EQ(alert.buttons, c.buttons);
        EXPECT_EQ(dialogs_->pending()[0].parent.lock(), d.mainWindow());
        dialogs_->answerAlert(c.response);
        EXPECT_EQ(answer, c.answer);
    }
    // No completion: closing only ends the sheet.
    d.showAlertWithMessage("Hello", nullptr);
    EXPECT_TRUE(dialogs_->answerAlert(kFirst));
    EXPECT_FALSE(d.isPerformingActivity());
}

TEST_F(DialogsTest, TheFixedAlertsKeepTheirTextsToTheLetter) {
    struct Case {
        std::function<void()> show;
        std::string title;
        std::string text;
        std::vector<std::string> buttons;
    };
    MacDocument& d = *welcome_;
    const Case cases[] = {
        {[&] { d.showAlertWithMessage(AlertText::kLinkedFileMissing, nullptr); }, "Ostrel Sendral",
         "Unabled to open file: file does not exist", {"OK"}},
        {[&] { d.showAlertWithMessage(AlertText::kLinksNotRelative, nullptr); }, "Ostrel Sendral",
         "One or more links could not be converted to relative paths.", {"OK"}},
        {[&] { d.showAlertWithMessage(AlertText::kScrivenerUnreadable, nullptr); }, "Ostrel Sendral",
         "Could not read Scrivener file.\nPlease select a Scrivener 3 project file. Syncing with earlier versions of "
         "Scrivener are not supported.",
         {"OK"}},
        {[&] { d.confirmActionWithMessage(AlertText::TemplateExists("Road \"trip\""), nullptr); }, "Ostrel Sendral",
         "A template named \"Road \"trip\"\" already exists. Do you wish to overwrite it?", {"OK", "Cancel"}},
        {[&] { d.showReadOnlyModeForFileMessage(); }, "", "", {}},  // no file selected: no alert
    };
    for (const Case& c : cases) {
        c.show();
        if (c.buttons.empty()) {
            EXPECT_TRUE(dialogs_->pending().empty());
            continue;
        }
        EXPECT_EQ(OnlyAlert().messageText, c.title);
        EXPECT_EQ(OnlyAlert().informativeText, c.text);
        EXPECT_EQ(OnlyAlert().buttons, c.buttons);
        dialogs_->answerAlert(kFirst);
    }
}

TEST_F(DialogsTest, ThePagesDialogRequestsAreAnsweredByNameWhenTheSheetCloses) {
    struct Case {
        std::string message;
        int response;
        SentMessage answer;
    };
    const Case cases[] = {
        {"SHOW_ALERT_DIALOG", kFirst, {"nativeComms:ALERT_PROMPT_RESPONSE", ""}},
        {"SHOW_OK_CANCEL_DIALOG", kFirst, {"nativeComms:OK_CANCEL_PROMPT_RESPONSE", "true"}},
        {"SHOW_OK_CANCEL_DIALOG", kFirst + 1, {"nativeComms:OK_CANCEL_PROMPT_RESPONSE", "false"}},
        {"SHOW_YES_NO_DIALOG", kFirst, {"nativeComms:YES_NO_PROMPT_RESPONSE", "true"}},
        {"SHOW_YES_NO_DIALOG", kit::Dialogs::kAlertDismissed, {"nativeComms:YES_NO_PROMPT_RESPONSE", "false"}},
        {"SHOW_YES_NO_CANCEL_DIALOG", kFirst, {"nativeComms:YES_NO_CANCEL_PROMPT_RESPONSE", "Yes"}},
        {"SHOW_YES_NO_CANCEL_DIALOG", kFirst + 2, {"nativeComms:YES_NO_CANCEL_PROMPT_RESPONSE", "Cancel"}},
        {"SHOW_YES_NO_CANCEL_DIALOG", kit::Dialogs::kAlertDismissed, {"nativeComms:YES_NO_CANCEL_PROMPT_RESPONSE", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + " " + std::to_string(c.response));
        Json::Value request(Json::objectValue);
        request["title"] = "Delete item";
        request["message"] = "Really?";
        Post(*welcome_, request, c.message);
        EXPECT_EQ(OnlyAlert().messageText, "Delete item");
        EXPECT_EQ(OnlyAlert().informativeText, "Really?");
        EXPECT_TRUE(Sent(*welcome_).empty());
        dialogs_->answerAlert(c.response);
        EXPECT_EQ(Sent(*welcome_), std::vector<SentMessage>{c.answer});
        ForgetSent(*welcome_);
    }
}

TEST_F(DialogsTest, SheetsComeOneAtATimeAndScriptPanelsWaitForTheirs) {
    auto view = viewOf(*welcome_);
    std::vector<std::string> replies;
    auto reply = [&replies](bool confirmed, const std::optional<std::string>& text) {
        replies.push_back(std::string(confirmed ? "confirmed" : "not confirmed") + (text ? " " + *text : ""));
    };
    view->runScriptDialog({kit::ScriptDialog::Kind::Confirm, "Leave?", ""}, reply);
    view->runScriptDialog({kit::ScriptDialog::Kind::Alert, "Saved", ""}, reply);
    // The second sheet waits until the first has closed.
    ASSERT_EQ(dialogs_->pending().size(), 1u);
    EXPECT_EQ(OnlyAlert().messageText, "Ostrel Sendral");
    EXPECT_EQ(OnlyAlert().informativeText, "Leave?");
    EXPECT_EQ(OnlyAlert().buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_TRUE(replies.empty());
    dialogs_->answerAlert(kFirst + 1);
    EXPECT_EQ(replies, std::vector<std::string>{"not confirmed"});
    EXPECT_EQ(OnlyAlert().informativeText, "Saved");
    dialogs_->answerAlert(kFirst);
    EXPECT_EQ(replies.size(), 2u);
    // No text panels: a prompt gets nothing at once.
    view->runScriptDialog({kit::ScriptDialog::Kind::Prompt, "Name?", "x"}, reply);
    EXPECT_EQ(replies.back(), "not confirmed");
    EXPECT_TRUE(dialogs_->pending().empty());
}

TEST_F(DialogsTest, FilePanelsHaveTheirSettings) {
    const std::vector<std::string> images = {"png", "jpg", "gif", "jpeg", "tiff", "bmp"};
    struct OpenCase {
        Panel panel;
        std::vector<std::string> types;
    };
    for (const OpenCase& c : {OpenCase{Panel::AddAttachment, {}}, OpenCase{Panel::AddImage, images},
                              OpenCase{Panel::AddLink, {}}, OpenCase{Panel::AddImageLink, images},
                              OpenCase{Panel::ImportTemplate, {"ostrelTpl"}},
                              OpenCase{Panel::ChooseScrivenerProject, {"scriv", "scrivx"}}}) {
        const kit::OpenPanelRequest request = MacDocument::openPanelRequest(c.panel);
        EXPECT_EQ(request.allowedExtensions, c.types);
        EXPECT_FALSE(request.allowsMultipleSelection);
    }
    struct SaveCase {
        Panel panel;
        std::string name;
        std::vector<std::string> given;
        std::vector<std::string> types;
        std::string title;
        std::string suggested;
    };
    const SaveCase saves[] = {
        {Panel::ExportTemplate, "Trips", {}, {"ostrelTpl"}, "Export Template", "Trips.ostrelTpl"},
        {Panel::RestoreBackup, "", {}, {"ostrel"}, "Restore Backup", ""},
        {Panel::ExportSpreadsheet, "plan", {"tsv", "txt"}, {"tsv", "txt"}, "Export", "plan.tsv"},
        {Panel::ExportImage, "plan", {"pdf"}, {"pdf"}, "Export as Image/PDF", "plan.pdf"},
        {Panel::ExportStandardFormat, "plan.tsf", {}, {"tsf"}, "Export as JSON", "plan.tsf"},
    };
    for (const SaveCase& c : saves) {
        SCOPED_TRACE(c.title);
        const kit::SavePanelRequest request = MacDocument::savePanelRequest(c.panel, c.name, c.given);
        EXPECT_EQ(request.allowedExtensions, c.types);
        EXPECT_EQ(request.title, c.title);
        EXPECT_EQ(request.suggestedName, c.suggested);
        EXPECT_FALSE(request.allowsOtherFileTypes);
        EXPECT_FALSE(request.extensionHidden);
        EXPECT_TRUE(request.canCreateDirectories);
    }
    // As sheets: the answer, then the next panel.
    std::vector<std::string> chosen;
    welcome_->runOpenPanel(Panel::AddImage, [&](const std::vector<std::string>& paths) { chosen = paths; });
    welcome_->runSavePanel(Panel::ExportStandardFormat, "plan", {}, [&](const std::optional<std::string>& path) {
        chosen.push_back(path.value_or("cancelled"));
    });
    ASSERT_EQ(dialogs_->pending().size(), 1u);
    dialogs_->answerOpenPanel({"/tmp/a.png"});
    ASSERT_EQ(dialogs_->pending().size(), 1u);
    dialogs_->answerSavePanel(temp_.file("out"));  // the panel adds the one allowed extension
    EXPECT_EQ(chosen, (std::vector<std::string>{"/tmp/a.png", temp_.file("out.tsf")}));
}

TEST_F(DialogsTest, ACompletedNameThatIsTakenIsAskedAboutInTheSameSheet) {
    WriteWholeFile(temp_.file("plan.tsf"), "kept");
    std::vector<std::string> chosen;
    welcome_->runSavePanel(Panel::ExportStandardFormat, "plan", {}, [&](const std::optional<std::string>& path) {
        chosen.push_back(path.value_or("cancelled"));
    });
    welcome_->showAlertWithMessage("next", nullptr);
    dialogs_->answerSavePanel(temp_.file("plan"));
    queue_->runUntilIdle();
    const auto question = OnlyAlert();
    EXPECT_EQ(question.messageText, "\u201Cplan.tsf\u201D already exists. Do you want to replace it?");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Cancel", "Replace"}));
    EXPECT_EQ(dialogs_->pending().front().parent.lock(), welcome_->mainWindow());
    dialogs_->answerAlert(kFirst + 1);
    queue_->runUntilIdle();
    EXPECT_EQ(chosen, std::vector<std::string>{temp_.file("plan.tsf")});
    // Only then the next sheet.
    EXPECT_EQ(OnlyAlert().informativeText, "next");
}

}  // namespace
}  // namespace app_test
