// The page's requests in the program's real windows (GTK backend, the
// stand-in page): an attachment added and opened on the test desktop, the
// three exports, a print job exported to PDF with its page settings, the
// About text on the desktop's clipboard, and the sync glue against a
// Scrivener project written by the test. Panels are answered by the test.
#include <filesystem>

#include <gtest/gtest.h>
#include <json/json.h>

#include "App/MacAppDelegate.h"
#include "App/MacDocument.h"
#include "Bridges/LegacyScrivenerBridge.h"
#include "Bridges/LegacyUlyssesBridge.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Platform/OVUserPreferenceDelegate.h"
#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "e2e/support/InstalledProgram.h"
#include "e2e/support/PdfFiles.h"
#include "e2e/support/WindowHarness.h"
#include "kit/headless/HeadlessDialogs.h"
#include "kit/Pasteboard.h"
#include "kit/gtk/GtkServices.h"
#include "support/ScrivenerFixture.h"

namespace {

using e2e::RunMainLoopUntil;
using e2e::WindowHarness;
using ostrel::test::ReadWholeFile;
using ostrel::test::WriteWholeFile;

// The length is passed because the bytes contain zeros: built from the pointer alone, the string
// would end at the first zero, after 8 bytes instead of 69.
const std::string kOnePixelPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

// The page sends one message with the fields (a JSON object's text).
bool Send(WindowHarness& h, const MacDocument& document, const std::string& name, const Json::Value& fields) {
    // The name is quoted by jsoncpp and the fields are compact JSON, which the script reads as an
    // object literal, so callers need no escaping of their own. What the message sets off is
    // awaited separately by each test, through the log, a panel, a file or the clipboard.
    return h.evaluate(document, "standIn.send(" + Json::valueToQuotedString(name.c_str()) + ", " +
                                    JsonWriteCompact(fields) + ")");
}

// Scripted panels over the real windows: waits for the next one.
class Panels {
public:
    // install() returns the dialogs that were in place, and they are kept for the destructor. An
    // object of this class must therefore exist before the page's request that opens a panel.
    Panels() : previous_(kit::Dialogs::install(dialogs_)) {}
    ~Panels() { kit::Dialogs::install(previous_); }
    // The main loop has to run while waiting, since the page's message and the panel it leads to
    // are handled there. The result is false if no panel turned up, which choose() and saveAt()
    // use to stop before answering.
    bool waitForOne() {
        return RunMainLoopUntil([&] { return !dialogs_->pending().empty(); });
    }
    // The answer is a list, as an open panel can return several paths; here it holds one.
    bool choose(const std::string& path) { return waitForOne() && dialogs_->answerOpenPanel({path}); }
    bool saveAt(const std::string& path) { return waitForOne() && dialogs_->answerSavePanel(path); }
    // The name the waiting save panel proposes.
    std::string suggestedName() {
        // The panel is only looked at, not answered, so a saveAt() that follows still finds it
        // waiting. An empty name can mean that no panel came, that the waiting one is not a save
        // panel, or that it proposes nothing.
        if (!waitForOne()) return {};
        const auto* panel = std::get_if<kit::SavePanelRequest>(&dialogs_->pending().front().request);
        return panel ? panel->suggestedName : std::string();
    }

private:
    // Must stay declared before previous_: members are initialised in this order, and the
    // initialiser of previous_ already hands dialogs_ to install().
    std::shared_ptr<kit::HeadlessDialogs> dialogs_ = std::make_shared<kit::HeadlessDialogs>();
    std::shared_ptr<kit::Dialogs> previous_;
};

// The steps build on each other: the attachment added first under the id A9 is the one opened next
// and the one the last export writes out beside its data.
TEST(PageRequestsTest, ThePageAddsAndOpensAnAttachmentAndExportsAllThreeFormats) {
    WindowHarness harness;
    Panels panels;
    const std::string home = harness.desktop().home();
    // Written before the run because the path is given to harness.run() below as a launch
    // argument, and the first window is expected to have it as its file.
    WriteWholeFile(home + "/Plan.ostrel", e2e::VeradureDocumentBytes("{\"fileVersion\":11}"));
    harness.run([&](WindowHarness& h) {
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->fileURL(), std::optional<std::string>(home + "/Plan.ostrel"));
        WriteWholeFile(home + "/notes.txt", "notes to keep");

        // The watch is set before the request goes out, so that the reply cannot arrive unlogged;
        // the log line awaited below comes from it.
        ASSERT_TRUE(h.evaluate(*document, "standIn.watch('nativeComms:ADD_ATTACHMENT_BROWSE_RESULT')"));
        Json::Value add(Json::objectValue);
        add["attachmentId"] = "A9";
        ASSERT_TRUE(Send(h, *document, "BROWSE_TO_ADD_ATTACHMENT", add));
        ASSERT_TRUE(panels.choose(home + "/notes.txt"));
        EXPECT_TRUE(h.log().waitFor(
            "JS log: got nativeComms:ADD_ATTACHMENT_BROWSE_RESULT "
            "{\"id\":\"A9\",\"name\":\"notes.txt\",\"path\":\"ostrelEmbedded://attachments/A9\"}"));
        // The probe's answer is the status and the byte count: "notes to keep" is 13 bytes long.
        EXPECT_EQ(h.probe(*document, "ostrelEmbedded://attachments/A9"), "200 13");

        // Opened from the window's cache folder by the desktop's handler.
        ASSERT_TRUE(Send(h, *document, "OPEN_ATTACHMENT", add));
        // The extracted copy lies in a subfolder named after the attachment's id and keeps the
        // original file name, so equal names under different ids do not collide.
        const std::string extracted = document->temporaryCacheUrl() + "/A9/notes.txt";
        // The handler runs outside this call and records the path in its own time, so the list is
        // read afresh on each turn of the loop.
        EXPECT_TRUE(RunMainLoopUntil([&] {
            const auto opens = h.desktop().recordedOpens();
            return std::find(opens.begin(), opens.end(), extracted) != opens.end();
        })) << testing::PrintToString(h.desktop().recordedOpens());

        Json::Value csv(Json::objectValue);
        csv["data"] = "a\tb\n";
        // The delimiter decides the extension: with a tab, the document Plan.ostrel gets the
        // proposal "Plan.tsv".
        csv["delimiter"] = "\t";
        ASSERT_TRUE(Send(h, *document, "EXPORT_DATA_CSV", csv));
        ASSERT_TRUE(panels.waitForOne());
        EXPECT_EQ(panels.suggestedName(), "Plan.tsv");
        // The chosen path has no extension on purpose; the file is then expected at "sheet.tsv",
        // so the export has to add it.
        ASSERT_TRUE(panels.saveAt(home + "/sheet"));
        EXPECT_TRUE(RunMainLoopUntil([&] { return ostrel::test::FileExists(home + "/sheet.tsv"); }));
        EXPECT_EQ(ReadWholeFile(home + "/sheet.tsv"), "a\tb\n");

        Json::Value image(Json::objectValue);
        // The raw bytes do not fit in JSON text, so the picture travels as base64. The comparison
        // with the original bytes below shows that it was decoded before being written.
        image["data"] = Base64EncodeString(kOnePixelPng);
        image["format"] = "image/png";
        ASSERT_TRUE(Send(h, *document, "EXPORT_DATA_IMAGE", image));
        ASSERT_TRUE(panels.saveAt(home + "/picture.png"));
        EXPECT_TRUE(RunMainLoopUntil([&] { return ostrel::test::FileExists(home + "/picture.png"); }));
        EXPECT_EQ(ReadWholeFile(home + "/picture.png"), kOnePixelPng);

        // The names come from the document: "Plan".
        std::filesystem::create_directories(home + "/export");
        Json::Value tsf(Json::objectValue);
        tsf["data"] = "{\"standard\":true}";
        ASSERT_TRUE(Send(h, *document, "EXPORT_DATA_TSF", tsf));
        // suggestedName() is evaluated while the argument is built, before saveAt() answers, so
        // both deal with the same waiting panel.
        ASSERT_TRUE(panels.saveAt(home + "/export/" + panels.suggestedName()));
        // The wait is for the attachment, and the data file is then checked without a wait of its
        // own, so it has to be in place by the time the attachment appears.
        EXPECT_TRUE(RunMainLoopUntil([&] { return ostrel::test::FileExists(home + "/export/attachments/A9/notes.txt"); }));
        EXPECT_TRUE(ostrel::test::FileExists(home + "/export/Plan.tsf"));
        EXPECT_EQ(ReadWholeFile(home + "/export/Plan.tsf"), "{\"standard\":true}");
        EXPECT_EQ(ReadWholeFile(home + "/export/attachments/A9/notes.txt"), "notes to keep");
    }, {home + "/Plan.ostrel"});
}

TEST(PageRequestsTest, APrintJobComesOutWithThePagesSettings) {
    WindowHarness harness;
    const std::string printed = harness.desktop().home() + "/printed.pdf";
    // The backend writes to the given path instead of a printer. It is installed before the run
    // and the former one kept, as the printer is shared by the whole process.
    const auto previous = kit::Printer::install(std::make_shared<kit::gtk::PrinterBackend>(printed));
    harness.run([&](WindowHarness& h) {
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        Json::Value page(Json::objectValue);
        // Sizes are in points, 72 to the inch: 612 by 792 is 8.5 by 11 inches. They describe the
        // upright sheet; only the orientation turns it, giving the 792 by 612 expected below.
        page["paperWidth"] = 612;
        page["paperHeight"] = 792;
        page["paperSize"] = "Letter";
        page["orientation"] = "landscape";
        for (const char* margin : {"topMargin", "bottomMargin", "leftMargin", "rightMargin"}) page[margin] = 36;
        Json::Value job(Json::objectValue);
        // Three pages, each taller than wide, so that a page left upright on the landscape sheet
        // can be told from a turned one.
        job["pdfData"] = Base64EncodeString(e2e::MakePdf(3, 300, 400));
        job["pageInfo"] = page;
        ASSERT_TRUE(Send(h, *document, "PRINT_DATA", job));
        std::optional<std::vector<e2e::PdfPage>> pages;
        // The file may be missing or unfinished at first, so it is read again until it parses with
        // all three pages. The assignment inside the condition keeps the last reading for the
        // checks that follow.
        EXPECT_TRUE(RunMainLoopUntil([&] { return (pages = e2e::ReadPdf(printed)).has_value() && pages->size() == 3; }));
        ASSERT_TRUE(pages.has_value());
        ASSERT_EQ(pages->size(), 3u);
        for (const e2e::PdfPage& sheet : *pages) {
            // Letter in landscape, the portrait pages turned onto it.
            EXPECT_NEAR(sheet.width, 792, 0.5);
            EXPECT_NEAR(sheet.height, 612, 0.5);
            // The sheet's size alone would also be right with the content left upright; the extent
            // of the ink shows that the content was turned too.
            EXPECT_GT(sheet.inkRight - sheet.inkLeft, sheet.inkBottom - sheet.inkTop);
        }
        // The job's settings also stay in the shared print info after printing.
        EXPECT_EQ(kit::Printer::sharedPrintInfo().orientation, kit::PrintInfo::Orientation::Landscape);
    });
    // Reached even when an ASSERT in the run fails, because that returns from the lambda only.
    // Without it, later tests in this process would print into this test's file.
    kit::Printer::install(previous);
}

TEST(PageRequestsTest, TheAboutTextGoesOnTheDesktopsClipboard) {
    WindowHarness harness;
    harness.run([&](WindowHarness& h) {
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        Json::Value about(Json::objectValue);
        about["version"] = "3.4.1";
        about["shellVersion"] = "3.0.0";
        about["mode"] = "editor";
        ASSERT_TRUE(Send(h, *document, "ABOUT_COPY_TO_CLIPBOARD", about));
        // Declared outside the loop so that the last text read can be compared in full afterwards.
        std::optional<std::string> text;
        EXPECT_TRUE(RunMainLoopUntil([&] {
            bool read = false;
            kit::Pasteboard::shared()->readString([&](const std::optional<std::string>& value) {
                text = value;
                read = true;
            });
            // The clipboard answers through a callback, which writes to this attempt's own flag,
            // so the loop is run again inside the outer wait until the answer is in.
            RunMainLoopUntil([&] { return read; });
            // Finding the text at position 0 is a test for a prefix. It tells the About text from
            // whatever the clipboard held before; the remaining lines are left to the exact
            // comparison.
            return text && text->rfind("Ostrel Sendral\nVersion: 3.4.1\n", 0) == 0;
        }));
        // A clipboard without text gives an empty string here, hence a readable mismatch. The last
        // two values differ between machines and are taken from the program's own functions.
        EXPECT_EQ(text.value_or(""), "Ostrel Sendral\nVersion: 3.4.1\nShell Version: 3.0.0\nOpening mode: editor\n"
                                     "Operating System: " + MacAppDelegate::getOSVersion() +
                                         "\nDevice Model: " + MacAppDelegate::getDeviceModel());
    });
}

// A project with one scene, written into folder.
ostrel::test::ScrivProject SceneProject(const std::string& folder) {
    using ostrel::test::FixtureUuid;
    using ostrel::test::ScrivItem;
    ostrel::test::ScrivProject project(folder);
    // The draft must stay first, with the scene as its first child: the sync test later changes
    // the scene through binder[0].children[0]. The tests also derive the same ids from "D1" and
    // "A1".
    project.binder = {ScrivItem{FixtureUuid("D1"), "DraftFolder", "Draft", "", "", {}, {},
                                {ScrivItem{FixtureUuid("A1"), "Text", "Scene", "", "", std::string("as written"), {}, {}}}},
                      ScrivItem{FixtureUuid("E1"), "TrashFolder", "Trash", "", "", {}, {}, {}}};
    // The files are written now, while the returned object remains the model from which a test can
    // change the project and write it again.
    project.Write();
    return project;
}

// The page sets the window's sync to the Scrivener project.
bool SyncWith(WindowHarness& h, const MacDocument& document, const ostrel::test::ScrivProject& project) {
    // The native side answers this message with SYNC_DATA_FROM_NATIVE, so a test that wants to see
    // the answer must set its watch before calling.
    Json::Value config(Json::objectValue);
    config["syncEnabled"] = true;
    config["syncApplication"] = "syncApplications_SCRIVENER";
    config["syncPath"] = project.package();
    return Send(h, document, "PUSH_SYNC_CONFIG_TO_NATIVE", config);
}

TEST(PageRequestsTest, TheSyncGlueReadsWritesAndFollowsAScrivenerProject) {
    const std::string draft = ostrel::test::FixtureUuid("D1");
    const std::string scene = ostrel::test::FixtureUuid("A1");
    WindowHarness harness;
    // Not const, unlike in the legacy test: this project is changed and written a second time
    // during the run.
    ostrel::test::ScrivProject project = SceneProject(harness.desktop().home());
    harness.run([&](WindowHarness& h) {
        // The built-in editor: the current sync format.
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(h.evaluate(*document, "standIn.watch('nativeComms:SYNC_DATA_FROM_NATIVE'); "
                                          "standIn.watch('nativeComms:EXTERNAL_SYNC_UPDATE_RESULT')"));
        ASSERT_TRUE(SyncWith(h, *document, project));
        ASSERT_TRUE(h.log().waitFor("JS log: got nativeComms:SYNC_DATA_FROM_NATIVE"));
        EXPECT_TRUE(h.log().contains("as written"));
        // This key marks the current format; the legacy representation, tested below, has
        // "documentTree" instead.
        EXPECT_TRUE(h.log().contains("documentSac"));

        // The page changes the scene's synopsis and syncs.
        ASSERT_TRUE(h.evaluate(*document, "const rep = JSON.parse(JSON.parse(standIn.last("
                                          "'nativeComms:SYNC_DATA_FROM_NATIVE')).syncRep);"
                                          "rep.documents['" + scene + "'].properties.synopsis = 'from the page';"
                                          "standIn.send('UPDATE_EXTERNAL_SYNC', {syncExternalRepresentation: "
                                          "JSON.stringify(rep), ignoredIds: '', narrativeFolderId: '" + draft +
                                          "', changedContentIds: ''})"));
        // Matching up to "externalRep" ties the wait to a result that carries a representation,
        // not merely to a message of that name.
        ASSERT_TRUE(h.log().waitFor("JS log: got nativeComms:EXTERNAL_SYNC_UPDATE_RESULT {\"externalRep\""));
        EXPECT_TRUE(h.log().contains("\"success\":true"));
        // Read without a wait: the result has been reported, so the synopsis must already be in
        // the scene's own data folder.
        EXPECT_EQ(ReadWholeFile(project.files("Data/" + scene + "/synopsis.txt")), "from the page");

        // Scrivener changes the project: the window reads it and tells the page.
        project.binder[0].children[0].synopsis = "changed in Scrivener";
        // The model has not learned of the page's edit, so this write replaces "from the page"
        // with the new synopsis.
        project.Write();
        // The wait is for text that has not occurred in the log before. The message's name would
        // match at once, as the first sync has already logged it.
        EXPECT_TRUE(h.log().waitFor("changed in Scrivener"));
    });
}

TEST(PageRequestsTest, ADownloadedEditorOlderThanTheCurrentSyncFormatGetsTheLegacyBridges) {
    WindowHarness harness;
    const ostrel::test::ScrivProject project = SceneProject(harness.desktop().home());
    harness.run([&](WindowHarness& h) {
        // What an installed download of an editor before 3.2.0 leaves in the preferences.
        gUserPreferenceDelegate->SetString("3.1.9", "editorVersion");
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(h.evaluate(*document, "standIn.watch('nativeComms:SYNC_DATA_FROM_NATIVE')"));
        ASSERT_TRUE(SyncWith(h, *document, project));
        ASSERT_TRUE(h.log().waitFor("JS log: got nativeComms:SYNC_DATA_FROM_NATIVE"));
        EXPECT_TRUE(h.log().contains("as written"));
        EXPECT_TRUE(h.log().contains("documentTree"));
        // Checked after the data has arrived; before that, the absence would prove nothing.
        EXPECT_FALSE(h.log().contains("documentSac"));
        // The cast is made on pointers, so a bridge of another type gives null and a failed check
        // instead of an exception.
        EXPECT_NE(dynamic_cast<LegacyScrivenerBridge*>(document->scrivenerBridge()), nullptr);
        // No Ulysses sync is set up in this test, so the bridge is asked for directly; it comes as
        // a reference, hence the address.
        EXPECT_NE(dynamic_cast<LegacyUlyssesBridge*>(&document->configureUlyssesBridge()), nullptr);
    });
}

}  // namespace
