// The page's exports, print jobs, edit commands and About text on the
// headless kit: the panels each export opens, what is written (and what a
// crafted document cannot write), failures presented, the shared print
// settings, and the clipboard.
#include <filesystem>

#include "App/MacAppDelegate.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "RequestFixture.h"

namespace app_test {
namespace {

using Orientation = kit::PrintInfo::Orientation;

// Each test posts a request as the page would, answers the panel or alert it opens and looks at
// the files, print jobs or clipboard that result.
class ExportsTest : public RequestFixture {
protected:
    // The output folder has to exist before a save is answered, since the exports do not create
    // missing parent folders.
    void SetUp() override {
        RequestFixture::SetUp();
        std::filesystem::create_directories(out_);
    }
    // Writes a small archive with the given attachments, reads it into the window's archiver and
    // marks the window as loaded. Its name, "Trip Plan", is what the save panels suggest. A failed
    // ASSERT leaves only this helper; the calling test runs on.
    void LoadDocument(const std::vector<fixture::File>& attachments) {
        WriteWholeFile(temp_.file("Trip Plan.ostrel"),
                       fixture::Build({{"attachments", attachments},
                                       {"veradure", {Member("veradure3.json", "{\"fileVersion\":11}")}}})
                           .bytes);
        ASSERT_TRUE(window_->veradureArchiver()->loadArchive(temp_.file("Trip Plan.ostrel")));
        window_->setFileURL(temp_.file("Trip Plan.ostrel"));
        window_->setIsFileLoaded(true);
    }
    // The error presented last, as its alert.
    kit::AlertRequest PresentedError() {
        const auto alert = DialogOf<kit::AlertRequest>();
        EXPECT_EQ(alert.style, kit::AlertRequest::Style::Critical);
        AnswerAlert(kit::Dialogs::kFirstButton);
        return alert;
    }

    // Set from temp_ when the fixture is constructed; the folder itself is made later, in SetUp().
    std::string out_ = temp_.file("out");
};

TEST_F(ExportsTest, SpreadsheetTextTakesItsExtensionFromTheDelimiter) {
    LoadDocument({});
    struct Case {
        const char* delimiter;
        const char* extension;
    };
    int exports = 0;
    // A comma gives "csv" and the other delimiters here give "tsv", even the semicolon. "txt" is
    // offered as a second choice each time.
    for (const Case& c : {Case{",", "csv"}, Case{"\t", "tsv"}, Case{";", "tsv"}}) {
        Json::Value fields(Json::objectValue);
        fields["data"] = "a,b\n1,2\n";
        fields["delimiter"] = c.delimiter;
        Post("EXPORT_DATA_CSV", fields);
        const auto panel = DialogOf<kit::SavePanelRequest>();
        EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{c.extension, "txt"}));
        EXPECT_FALSE(panel.allowsOtherFileTypes);
        EXPECT_EQ(panel.suggestedName, std::string("Trip Plan.") + c.extension);
        // The name is answered without an extension, so the export must add it. The counter keeps
        // the files apart: sheet1.csv, sheet2.tsv, sheet3.tsv.
        const std::string name = out_ + "/sheet" + std::to_string(++exports);
        AnswerSave(name);
        EXPECT_EQ(ReadWholeFile(name + "." + c.extension), "a,b\n1,2\n");
    }
    Json::Value fields(Json::objectValue);
    fields["data"] = "x";
    fields["delimiter"] = ",";
    Post("EXPORT_DATA_CSV", fields);
    AnswerSave(out_ + "/plain.txt");  // "txt" is allowed as it is
    EXPECT_EQ(ReadWholeFile(out_ + "/plain.txt"), "x");
    Post("EXPORT_DATA_CSV", fields);
    // An empty answer is a cancelled panel. It is not an error, so no alert may follow.
    AnswerSave(std::nullopt);
    EXPECT_TRUE(dialogs_->pending().empty());

    // A write that fails is presented, and leaves nothing behind.
    Post("EXPORT_DATA_CSV", fields);
    AnswerSave(out_ + "/no/such/folder/sheet.csv");
    // The alert names the file that could not be written, and the missing folders on the way to it
    // must not have been created.
    EXPECT_NE(PresentedError().messageText.find("sheet.csv"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out_ + "/no"));
}

TEST_F(ExportsTest, AnImageIsWrittenWholeAndAFailureIsPresented) {
    // The length is given because the bytes contain two zeros, where a plain C string would end: 8
    // bytes of signature, 2 zeros and the 6 letters of "binary" make 16.
    const std::string png("\x89PNG\r\n\x1a\n\0\0binary", 16);
    Json::Value fields(Json::objectValue);
    fields["data"] = Base64EncodeString(png);
    fields["format"] = "image/png";
    Post("EXPORT_DATA_IMAGE", fields);
    const auto panel = DialogOf<kit::SavePanelRequest>();
    EXPECT_EQ(panel.title, "Export as Image/PDF");
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"png"});
    EXPECT_EQ(panel.suggestedName, "");
    AnswerSave(out_ + "/picture");
    EXPECT_EQ(ReadWholeFile(out_ + "/picture.png"), png);

    // The extension follows from the format the page names, here "pdf" instead of "png". The
    // answer points into a folder that does not exist, so the write fails and an alert must
    // appear.
    fields["format"] = "application/pdf";
    Post("EXPORT_DATA_IMAGE", fields);
    EXPECT_EQ(DialogOf<kit::SavePanelRequest>().allowedExtensions, std::vector<std::string>{"pdf"});
    AnswerSave(out_ + "/missing/picture.pdf");
    PresentedError();

    // Bytes that are no Base64 open no panel.
    fields["data"] = "not base64!";
    Post("EXPORT_DATA_IMAGE", fields);
    EXPECT_TRUE(dialogs_->pending().empty());
}

TEST_F(ExportsTest, JsonExportsCarryTheAttachmentsAndNoCraftedNameEscapes) {
    // One honest attachment and three crafted ones. The second climbs through its identifier and
    // the third through its file name: from out/attachments they would land as "escaped" and
    // "outside.txt" right in the temporary folder. The fourth has ".." for a name.
    LoadDocument({{"A1", "photo.png", "photo"},
                  {"../../escaped", "e.txt", "bad"},
                  {"B2", "../../../outside.txt", "bad"},
                  {"C3", "..", "bad"}});
    // An attachments folder with a file in it is already there. The export has to add to it, not
    // replace it.
    std::filesystem::create_directories(out_ + "/attachments/keep");
    WriteWholeFile(out_ + "/attachments/keep/mine.txt", "mine");
    Json::Value fields(Json::objectValue);
    fields["data"] = "{\"items\":[]}";
    Post("EXPORT_DATA_TSF", fields);
    const auto panel = DialogOf<kit::SavePanelRequest>();
    EXPECT_EQ(panel.title, "Export as JSON");
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"tsf"});
    EXPECT_EQ(panel.suggestedName, "Trip Plan.tsf");
    AnswerSave(out_ + "/trip");
    EXPECT_EQ(ReadWholeFile(out_ + "/trip.tsf"), "{\"items\":[]}");
    EXPECT_EQ(ReadWholeFile(out_ + "/attachments/A1/photo.png"), "photo");
    EXPECT_EQ(ReadWholeFile(out_ + "/attachments/keep/mine.txt"), "mine");
    // The walk covers the whole temporary folder, not just the output, because both climbing names
    // would end up above "out". Files outside "out/", such as the archive itself, pass the first
    // check but must still not carry a crafted name.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_.path())) {
        if (entry.is_regular_file()) written.push_back(entry.path().lexically_relative(temp_.path()).string());
    }
    std::sort(written.begin(), written.end());
    for (const std::string& path : written) {
        EXPECT_TRUE(path.rfind("out/", 0) != 0 || path == "out/trip.tsf" || path.rfind("out/attachments/", 0) == 0) << path;
        EXPECT_EQ(path.find("escaped"), std::string::npos) << path;
        EXPECT_EQ(path.find("outside"), std::string::npos) << path;
    }
    EXPECT_TRUE(dialogs_->pending().empty());

    // The file cannot be written: the failure is presented after the attempt.
    Post("EXPORT_DATA_TSF", fields);
    // The target's folder does not exist, so the write must end in an alert.
    AnswerSave(out_ + "/none/trip.tsf");
    PresentedError();
}

TEST_F(ExportsTest, APrintJobAppliesThePageInfoToTheSharedSettings) {
    // The shared print settings outlive a single job, so they are kept here and put back at the
    // end; otherwise later tests would start with this page.
    const kit::PrintInfo original = kit::Printer::sharedPrintInfo();
    const std::string pdf = "%PDF-1.4\n%stand-in\n";
    Json::Value page(Json::objectValue);
    page["topMargin"] = 10;
    page["bottomMargin"] = 20;
    page["leftMargin"] = 30;
    page["rightMargin"] = 40.5;
    page["paperWidth"] = 612;
    page["paperHeight"] = 792;
    page["paperSize"] = "Letter";
    page["orientation"] = "landscape";
    Json::Value fields(Json::objectValue);
    fields["pdfData"] = Base64EncodeString(pdf);
    fields["pageInfo"] = page;
    Post("PRINT_DATA", fields);
    // The order is top, bottom, left and right margin, paper name, width, height and orientation.
    // The different margins would reveal two that were swapped.
    const kit::PrintInfo expected{10, 20, 30, 40.5, "Letter", 612, 792, Orientation::Landscape};
    auto jobs = printer_->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].info, expected);
    EXPECT_EQ(std::string(jobs[0].pdf.begin(), jobs[0].pdf.end()), pdf);
    EXPECT_TRUE(jobs[0].printed);
    // The job holds its window weakly, so it is locked for the comparison.
    EXPECT_EQ(jobs[0].parent.lock(), window_->mainWindow());
    EXPECT_EQ(kit::Printer::sharedPrintInfo(), expected);

    // Any other orientation prints portrait; missing margins are 0 and a
    // missing paper keeps the one before. Bytes that are no PDF print nothing.
    Json::Value other(Json::objectValue);
    // The capital letter makes this an unknown orientation, hence portrait.
    other["orientation"] = "Landscape";
    fields["pageInfo"] = other;
    fields["pdfData"] = Base64EncodeString("<html>");
    Post("PRINT_DATA", fields);
    jobs = printer_->jobs();
    ASSERT_EQ(jobs.size(), 2u);
    // The margins fall back to 0, while Letter with 612 by 792 is carried over from the first job
    // through the shared settings. The job is still recorded, but as not printed.
    EXPECT_EQ(jobs[1].info, (kit::PrintInfo{0, 0, 0, 0, "Letter", 612, 792, Orientation::Portrait}));
    EXPECT_FALSE(jobs[1].printed);
    EXPECT_TRUE(Logged("MacDocument: nothing printed"));
    kit::Printer::setSharedPrintInfo(original);
}

TEST_F(ExportsTest, EditCommandsGoToTheFocusedFieldAndSelectAllToThePageWithoutOne) {
    Post("EDIT_CUT");
    Post("EDIT_COPY");
    Post("EDIT_PASTE");
    EXPECT_EQ(view_->editingCommands(),
              (std::vector<kit::EditingCommand>{kit::EditingCommand::Cut, kit::EditingCommand::Copy,
                                                kit::EditingCommand::Paste}));
    // With no editable field focused, Select All goes to the page as the given message instead of
    // becoming an editing command.
    window_->executeTextActionSelector(kit::EditingCommand::SelectAll, "nativeComms:SELECT_ALL");
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SELECT_ALL"});
    // Set directly here, in place of the page's own report of a focus change. The same call now
    // becomes an editing command of the view and sends no message.
    window_->focusedFieldIsEditable_ = true;
    window_->executeTextActionSelector(kit::EditingCommand::SelectAll, "nativeComms:SELECT_ALL");
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(view_->editingCommands().back(), kit::EditingCommand::SelectAll);
}

TEST_F(ExportsTest, TheAboutTextGoesOnTheClipboard) {
    Json::Value fields(Json::objectValue);
    fields["version"] = "3.4.1";
    fields["shellVersion"] = "3.0.0";
    fields["mode"] = "editor";
    Post("ABOUT_COPY_TO_CLIPBOARD", fields);
    const std::string text = pasteboard_->text().value_or("");
    // The first three values come from the page. The system and the device are asked from the
    // delegate, so the expected text holds on whatever machine runs the test.
    EXPECT_EQ(text, "Ostrel Sendral\nVersion: 3.4.1\nShell Version: 3.0.0\nOpening mode: editor\nOperating System: " +
                        MacAppDelegate::getOSVersion() + "\nDevice Model: " + MacAppDelegate::getDeviceModel());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(MacAppDelegate::getOSVersion().rfind("Linux ", 0), 0u);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace app_test
