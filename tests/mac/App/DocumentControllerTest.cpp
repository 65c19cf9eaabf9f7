// The document controller: the welcome window takes the first file opened,
// an open file comes forward, File > New brings the welcome window forward.
#include <filesystem>

#include "App/DocumentTypes.h"
#include "AppFixture.h"
#include "support/ZipFixture.h"

namespace app_test {
namespace {

// Each test starts the application with Launch, drives the document controller by opening paths,
// asking for a new document or closing windows, then checks the open documents, the identity of
// the objects among them, the recent files and the alerts. Files come from MakeDocumentFile in a
// temporary folder, and what an open reported is caught by the completion that Record builds
// around an Opened. Launch comes before any use of document(0), and files to be opened at launch
// are written before it. Work the controller puts off is let through by moving queue_ along.
class DocumentControllerTest : public AppFixture {
protected:
    std::string MakeDocumentFile(const std::string& name) {
        const std::string path = temp_.file(name);
        WriteWholeFile(path, VeradureDocument("{\"fileVersion\":11}"));
        return path;
    }

    // calls is counted up rather than set, so a completion that never ran, or ran twice, shows in
    // the number. The other two fields hold what the latest call passed.
    struct Opened {
        int calls = 0;
        std::shared_ptr<kit::Document> document;
        bool alreadyOpen = false;
    };
    // The completion keeps a reference to opened, so the Opened has to outlive each open it is
    // handed to. The error is dropped here; the tests see a failure through the alert instead.
    kit::DocumentController::OpenCompletion Record(Opened& opened) {
        return [&opened](std::shared_ptr<kit::Document> document, bool alreadyOpen, std::optional<kit::DocumentError>) {
            ++opened.calls;
            opened.document = std::move(document);
            opened.alreadyOpen = alreadyOpen;
        };
    }
};

TEST_F(DocumentControllerTest, TheWelcomeWindowTakesTheFirstFileOpened) {
    Launch();
    const std::shared_ptr<MacDocument> welcome = document(0);
    // Identifier and web view are noted before the open, so that comparing them afterwards shows
    // the same window was reused and not swapped for a new one.
    const std::string identifier = welcome->documentIdentifier();
    const std::shared_ptr<kit::WebView> view = welcome->webView();
    const std::string path = MakeDocumentFile("Summer trip.ostrel");

    Opened opened;
    controller().openDocumentWithContentsOfURL(path, true, Record(opened));
    ASSERT_EQ(controller().documents().size(), 1u);
    EXPECT_EQ(document(0), welcome);
    EXPECT_EQ(opened.calls, 1);
    EXPECT_EQ(opened.document, welcome);
    // True although this path was never opened before: the document that took the file was already
    // in the list.
    EXPECT_TRUE(opened.alreadyOpen);
    EXPECT_EQ(welcome->documentIdentifier(), identifier);
    EXPECT_EQ(welcome->webView(), view);
    EXPECT_TRUE(welcome->isFileSelected());
    EXPECT_EQ(welcome->fileURL(), path);
    EXPECT_EQ(welcome->fileType(), kVeradureArchiveType);
    // The title leaves off the extension: "Summer trip.ostrel" shows as "Summer trip".
    EXPECT_EQ(windowOf(*welcome)->title(), "Summer trip");
    // A file opened into the welcome window is a recent file like any other.
    EXPECT_EQ(controller().recentDocumentURLs(), std::vector<std::string>{path});

    // Opening it again brings it forward; another file gets a window of its own.
    const int presents = windowOf(*welcome)->presentCount();
    // The same Opened is passed again, so its count goes from 1 to 2.
    controller().openDocumentWithContentsOfURL(path, true, Record(opened));
    EXPECT_EQ(opened.calls, 2);
    EXPECT_TRUE(opened.alreadyOpen);
    EXPECT_EQ(controller().documents().size(), 1u);
    EXPECT_GT(windowOf(*welcome)->presentCount(), presents);
    controller().openDocumentWithContentsOfURL(MakeDocumentFile("Other.ostrel"), true, Record(opened));
    EXPECT_EQ(controller().documents().size(), 2u);
    EXPECT_FALSE(opened.alreadyOpen);
}

TEST_F(DocumentControllerTest, OpenDocumentsAreFoundByTheirCanonicalPath) {
    Launch();
    const std::string path = MakeDocumentFile("plan.ostrel");
    // The folder must exist for "sub/../plan.ostrel" to lead anywhere on disk.
    std::filesystem::create_directories(temp_.file("sub"));
    std::filesystem::create_symlink(path, temp_.file("link.ostrel"));
    controller().openDocumentWithContentsOfURL(path, true, nullptr);
    // Three spellings of one file: through a symbolic link, through a folder and back, and with a
    // redundant "./".
    for (const std::string& alias : {temp_.file("link.ostrel"), temp_.file("sub/../plan.ostrel"), temp_.file("./plan.ostrel")}) {
        EXPECT_EQ(controller().documentForURL(alias), controller().documents().at(0)) << alias;
        // Opening goes through the same match as looking up. An alias taken for another file would
        // add a document and break the count of 1 below.
        controller().openDocumentWithContentsOfURL(alias, true, nullptr);
    }
    EXPECT_EQ(controller().documents().size(), 1u);
}

TEST_F(DocumentControllerTest, NewBringsTheWelcomeWindowForwardOrMakesOne) {
    Launch();
    const int presents = windowOf(*document(0))->presentCount();
    // Sent by name through the application here; the second half calls newDocument() on the
    // controller directly.
    application_->sendAction("newDocument:", 0);
    EXPECT_EQ(controller().documents().size(), 1u);
    EXPECT_EQ(windowOf(*document(0))->presentCount(), presents + 1);

    controller().openDocumentWithContentsOfURL(MakeDocumentFile("plan.ostrel"), true, nullptr);
    // Opening the file used up the welcome window. Were one still there, newDocument() would bring
    // it forward and the count would stay at 1.
    ASSERT_EQ(controller().existingWelcomeScreenDocument(), nullptr);
    controller().newDocument();
    ASSERT_EQ(controller().documents().size(), 2u);
    EXPECT_EQ(controller().existingWelcomeScreenDocument(), document(1));
    // Two windows are open by now, so there is nothing to make and the answer is false.
    EXPECT_FALSE(controller().createWelcomeScreenIfNoWindowsPresent());
}

TEST_F(DocumentControllerTest, AFileThatCannotBeReadIntoTheWelcomeWindowLeavesItOpenWithAnAlert) {
    Launch();
    const std::shared_ptr<MacDocument> welcome = document(0);
    // A folder with a document's extension: the name looks right, but there is no archive to read.
    std::filesystem::create_directories(temp_.file("folder.ostrel"));
    Opened opened;
    controller().openDocumentWithContentsOfURL(temp_.file("folder.ostrel"), true, Record(opened));
    // The completion runs once for a failed open too, so a caller waiting on it is not left
    // hanging.
    EXPECT_EQ(opened.calls, 1);
    ASSERT_EQ(controller().documents().size(), 1u);
    EXPECT_EQ(document(0), welcome);
    // The window must not keep the path of a file it could not read.
    EXPECT_FALSE(welcome->fileURL().has_value());
    const auto pending = dialogs_->pending();
    ASSERT_EQ(pending.size(), 1u);
    // The request holds its parent weakly, hence the lock. The alert belongs to the welcome
    // window, not to the application at large.
    EXPECT_EQ(pending[0].parent.lock(), welcome->mainWindow());
    EXPECT_EQ(std::get<kit::AlertRequest>(pending[0].request).messageText,
              "The selected file does not appear to be valid");
    EXPECT_TRUE(controller().recentDocumentURLs().empty());
}

TEST_F(DocumentControllerTest, ALaunchWithFilesOpensThemAndNoWelcomeWindow) {
    const std::string plan = MakeDocumentFile("plan.ostrel");
    // The capitals check that the extension is matched without regard to case.
    const std::string zip = temp_.file("older.OSTRELZIP");
    ostrel::test::WriteZip(zip, {ostrel::test::ZipFile("veradure.json", "{\"fileVersion\":2}")});
    // notes.txt is never written to disk; its extension alone is what matters here.
    Launch({plan, zip, temp_.file("notes.txt")});
    ASSERT_EQ(controller().documents().size(), 2u);
    EXPECT_EQ(document(0)->fileType(), kVeradureArchiveType);
    // The older form is read, then the document is untitled in the current one.
    EXPECT_EQ(document(1)->fileType(), kVeradureArchiveType);
    EXPECT_EQ(document(1)->fileURL(), std::nullopt);
    EXPECT_EQ(controller().existingWelcomeScreenDocument(), nullptr);
    // The unknown kind is refused with an alert; the files that opened are recent.
    EXPECT_EQ(dialogs_->pending().size(), 1u);
    // Newest first: plan was opened before zip, so zip leads. It is listed even though its
    // document no longer has a file URL.
    EXPECT_EQ(controller().recentDocumentURLs(), (std::vector<std::string>{zip, plan}));
    const std::vector<std::string> ids = controller().documentIdentifiers();
    ASSERT_EQ(ids.size(), 2u);
    // Identifiers come in the order of the documents, so ids[1] belongs to document(1).
    EXPECT_EQ(controller().documentWithIdentifier(ids[1]), document(1));
    EXPECT_EQ(controller().documentWithIdentifier("none"), nullptr);
    EXPECT_TRUE(controller().canCloseAllDocuments());
}

TEST_F(DocumentControllerTest, AFileNamedAtLaunchThatCannotBeReadIsReportedOnTheWelcomeWindow) {
    WriteWholeFile(temp_.file("damaged.ostrel"), "not an archive");
    Launch({temp_.file("damaged.ostrel")});
    queue_->advance(std::chrono::milliseconds(200));  // past the welcome check
    // Nothing opened, so the launch falls back to a single welcome window, which then carries the
    // alert.
    ASSERT_EQ(controller().documents().size(), 1u);
    const std::shared_ptr<MacDocument> welcome = controller().existingWelcomeScreenDocument();
    ASSERT_NE(welcome, nullptr);
    const auto pending = dialogs_->pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(std::get<kit::AlertRequest>(pending[0].request).messageText, "The selected file does not appear to be valid");
    EXPECT_EQ(pending[0].parent.lock(), welcome->mainWindow());
}

TEST_F(DocumentControllerTest, TheLastDocumentWindowClosingBringsTheWelcomeWindowBack) {
    Launch({MakeDocumentFile("plan.ostrel"), MakeDocumentFile("trip.ostrel")});
    ASSERT_EQ(controller().documents().size(), 2u);
    windowOf(*document(0))->requestClose();
    queue_->runUntilIdle();
    ASSERT_EQ(controller().documents().size(), 1u);
    // One document window is still open, so no welcome window is due yet.
    EXPECT_EQ(controller().existingWelcomeScreenDocument(), nullptr);

    // The list has closed up: document(0) is now the one that was document(1).
    windowOf(*document(0))->requestClose();
    queue_->runUntilIdle();
    ASSERT_EQ(controller().documents().size(), 1u);
    const std::shared_ptr<MacDocument> welcome = controller().existingWelcomeScreenDocument();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(windowOf(*welcome)->isVisible());

    // The welcome window closing itself leaves nothing: the application ends
    // with its last window.
    queue_->advance(std::chrono::milliseconds(200));
    windowOf(*welcome)->requestClose();
    // A full second gives any delayed check time to run, so an empty list means no welcome window
    // came back, not that the test looked too early.
    queue_->advance(std::chrono::seconds(1));
    EXPECT_TRUE(controller().documents().empty());
}

}  // namespace
}  // namespace app_test
