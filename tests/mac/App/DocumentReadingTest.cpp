// Reading veradures into a window, the version gates and read-only mode,
// the older forms, writing and the backup hand-off, another program's
// changes and the revert, and the way out of a major data error.
#include <fcntl.h>
#include <sys/stat.h>

#include "App/DocumentTypes.h"
#include "PageFixture.h"
#include "support/GccFalsePositives.h"
#include "support/ZipFixture.h"

namespace app_test {
namespace {

using namespace std::chrono_literals;

// The tests play both sides of a document window: the page, through Push, Announce and Post, and
// another program, through RewriteElsewhere followed by ReportChange. Results are read from the
// document object, the JSON in the file on disk, the special backup folder, the alerts and the
// log. Timers move only as a test advances queue_, while WaitForSave waits for a save under way to
// end. The thread through most tests is lastFileReadDate: it is matched to the file's date after
// each read and each of the window's own writes, and that is how a later notice is told apart as
// news or not.
class DocumentReadingTest : public PageFixture {
protected:
    // Gives the file new content and a later modification time, as another
    // program's save would.
    void RewriteElsewhere(const std::string& path, const std::string& json) {
        // The content goes first, since writing it sets the modification time that is then
        // replaced.
        WriteWholeFile(path, VeradureDocument(json));
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        // Ten seconds ahead keeps the new date apart from the one the window remembers, however
        // fast the test runs. The clock is read on each call, so a second rewrite is dated later
        // than the first.
        times[0].tv_sec += 10;
        times[1] = times[0];
        // Entry 0 is the access time and entry 1 the modification time; both get the same value. A
        // failed assertion leaves just this helper, not the calling test.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // The watch reports the change; the window looks 0.5 s later.
    void ReportChange(const std::string& path) {
        watcher_->fileChanged(path);
        // 700 ms passes the 0.5 s delay with some room.
        queue_->advance(700ms);
    }
};

TEST_F(DocumentReadingTest, VersionGatesOpenEditReadOnlyOrRefuse) {
    services_->editorFileVersion = 11;
    services_->readerFileVersion = 12;
    struct Case {
        int version;
        bool opens;
        bool readOnly;
        bool specialBackup;
    };
    // With the editor at 11 and the reader at 12, version 10 opens for editing after a backup, 11
    // opens for editing with none, 12 is above the editor but within the reader and opens
    // read-only, and 13 is above both and is refused.
    const Case cases[] = {{10, true, false, true}, {11, true, false, false}, {12, true, true, false}, {13, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        // A false positive of GCC 12 (support/GccFalsePositives.h).
        OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
        const std::string name = "v" + std::to_string(c.version) + ".ostrel";
        OSTREL_GCC_FALSE_POSITIVE_END
        const std::string path = WriteDocument(name, "{\"fileVersion\":" + std::to_string(c.version) + "}");
        // Backups pile up over the loop, so each case is measured against the number it began
        // with.
        const std::size_t backups = SpecialBackups().size();
        const std::shared_ptr<MacDocument> opened = Open(path);
        ASSERT_EQ(opened != nullptr, c.opens);
        EXPECT_EQ(SpecialBackups().size(), backups + (c.specialBackup ? 1 : 0));
        if (!c.opens) {
            const auto alerts = PendingAlerts();
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].messageText, "The selected file was created with a newer version of Ostrel Sendral. "
                                             "Please update and try again.");
            EXPECT_TRUE(Logged("MacDocument: Opening newer file than supported"));
            // Answered so that the next case finds just its own alert when it counts to 1.
            dialogs_->answerAlert(kit::Dialogs::kFirstButton);
            // opened is null for a refused file, and the checks below would dereference it.
            continue;
        }
        EXPECT_EQ(opened->isFileVersionReadOnly(), c.readOnly);
        EXPECT_EQ(opened->isFileReadOnly(), c.readOnly);
        EXPECT_EQ(opened->fileURL(), path);
        // This date is the base for telling another program's change later on.
        EXPECT_EQ(opened->lastFileReadDate(), kit::FileModificationDate(path));
        if (c.readOnly) {
            // A read-only window is sent to the reader page, tied to the document by its
            // identifier.
            EXPECT_EQ(viewOf(*opened)->loadedUris().back(),
                      "ostrelApp://reader/index.html?docId=" + opened->documentIdentifier());
            const auto alerts = PendingAlerts();
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].messageText, "File opened in read-only mode");
            EXPECT_EQ(alerts[0].informativeText,
                      "This file was created with a newer version of Ostrel Sendral.\n\nUpdate Ostrel Sendral to edit "
                      "this file.");
            EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
            dialogs_->answerAlert(kit::Dialogs::kFirstButton);
            // A read-only window takes no JSON from the page.
            Push(*opened, "{\"fileVersion\":12,\"changed\":1}");
            // Still the text read from the file, without "changed", and the window does not count
            // as edited.
            EXPECT_EQ(opened->jsonData(), "{\"fileVersion\":12}");
            EXPECT_FALSE(opened->isDocumentEdited());
        }
    }
}

TEST_F(DocumentReadingTest, TheOlderFormsOpenUntitledAndTheirFirstSaveAsksWhere) {
    const std::string zip = temp_.file("older.ostrelzip");
    ostrel::test::WriteZip(zip, {ostrel::test::ZipFile("veradure.json", "{\"fileVersion\":2,\"old\":true}")});
    const auto fromZip = Open(zip);
    ASSERT_NE(fromZip, nullptr);
    // With no file URL a save cannot write the current format over the older file.
    EXPECT_EQ(fromZip->fileURL(), std::nullopt);
    EXPECT_EQ(fromZip->fileType(), kVeradureArchiveType);
    EXPECT_TRUE(fromZip->dataIsV2());
    EXPECT_FALSE(fromZip->isFileLoaded());  // the page upgrades it first
    EXPECT_EQ(SpecialBackups(), std::vector<std::string>{"older.ostrelzip"});

    // Standard-format text in UTF-16 with its byte-order mark.
    const std::string tsf = temp_.file("plan.tsf");
    // The length is given because every other byte of the text is zero, and a string built from
    // the bare literal would end at the first one. It is 2 bytes of mark and 9 characters of 2
    // bytes each, 20 in all.
    WriteWholeFile(tsf, std::string("\xFF\xFE{\0\"\0a\0\"\0:\0\"\0\xE9\0\"\0}\0", 20));
    const auto fromTsf = Open(tsf);
    ASSERT_NE(fromTsf, nullptr);
    // The mark is gone and the text is UTF-8 now: the unit E9 00, low byte first, has become C3
    // A9.
    EXPECT_EQ(fromTsf->jsonData(), "{\"a\":\"\xC3\xA9\"}");
    EXPECT_TRUE(fromTsf->dataIsStandardFormat());
    EXPECT_EQ(fromTsf->fileURL(), std::nullopt);

    // Nothing is autosaved; the first save asks and writes the current format.
    Push(*fromTsf, "{\"fileVersion\":11,\"a\":1}");
    // Far longer than an autosave needs; a titled document gets there within 1 s in the autosave
    // test below.
    queue_->advance(5s);
    EXPECT_FALSE(fromTsf->isWriting());
    fromTsf->saveDocument();
    const auto pending = dialogs_->pending();
    ASSERT_EQ(pending.size(), 1u);
    const auto& panel = std::get<kit::SavePanelRequest>(pending[0].request);
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"ostrel"});
    // Answered without an extension; the save adds it, so "plan" becomes "plan.ostrel".
    ASSERT_TRUE(dialogs_->answerSavePanel(temp_.file("plan")));
    ASSERT_TRUE(WaitForSave(*fromTsf));
    EXPECT_EQ(fromTsf->fileURL(), temp_.file("plan.ostrel"));
    EXPECT_EQ(JsonOfFile(temp_.file("plan.ostrel")), "{\"fileVersion\":11,\"a\":1}");
    // The first save also sets the read date, so the window will not take its own new file for
    // someone else's change.
    EXPECT_EQ(fromTsf->lastFileReadDate(), kit::FileModificationDate(temp_.file("plan.ostrel")));

    // An "ostrel" file holding the older zip form keeps its name.
    const std::string disguised = temp_.file("disguised.ostrel");
    // The name says archive while the bytes are a zip.
    ostrel::test::WriteZip(disguised, {ostrel::test::ZipFile("veradure.json", "{\"fileVersion\":2}")});
    const auto fromDisguised = Open(disguised);
    ASSERT_NE(fromDisguised, nullptr);
    // The form is told from the content, not from the extension. The file URL stays, unlike that
    // of older.ostrelzip above.
    EXPECT_TRUE(fromDisguised->dataIsV2());
    EXPECT_EQ(fromDisguised->fileURL(), disguised);
}

TEST_F(DocumentReadingTest, FilesThatCannotBeReadAreRefusedWithTheirReason) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    // The four fail at different depths: a whole archive around empty JSON, bytes that are no
    // archive, a file with nothing in it, and one that starts with the letters of a zip signature
    // but holds no zip.
    const Case cases[] = {
        {"empty.ostrel", VeradureDocument(""), "The selected file does not appear to be valid"},
        {"garbage.ostrel", "not an archive", "The selected file does not appear to be valid"},
        {"empty.tsf", "", "The selected file does not appear to be valid"},
        {"broken.ostrelzip", "PK but no", "The selected file does not appear to be valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(temp_.file(c.name), c.bytes);
        // Built by hand rather than through Open, so that the error itself can be examined.
        auto document = std::make_shared<MacDocument>(controller().documentSurroundings());
        // Set beforehand so that the check below shows a failed read clearing it.
        document->setFileURL(temp_.file(c.name));
        kit::DocumentError error;
        // readFromURL is told the type by its caller, so the test picks it from the name.
        const std::string type = c.name.ends_with(".tsf")         ? kStandardFormatType
                                 : c.name.ends_with(".ostrelzip") ? kVeradureZipType
                                                                  : kVeradureArchiveType;
        EXPECT_FALSE(document->readFromURL(temp_.file(c.name), type, &error));
        EXPECT_EQ(error.domain, "OstrelSendral");
        EXPECT_EQ(error.code, 1001);
        EXPECT_EQ(error.description, c.reason);
        EXPECT_EQ(error.failureReason, c.reason);
        // Neither the path nor any part of the content may stay behind after a failed read.
        EXPECT_EQ(document->fileURL(), std::nullopt);
        EXPECT_EQ(document->jsonData(), std::nullopt);
    }
    auto document = std::make_shared<MacDocument>(controller().documentSurroundings());
    kit::DocumentError error;
    // The same empty.tsf from the loop, now under a type that is not known. The reason differs
    // from the one it got before, so the type is what is refused here, not the content.
    EXPECT_FALSE(document->readFromURL(temp_.file("empty.tsf"), "public.text", &error));
    EXPECT_EQ(error.description, "The selected file is not a recognised veradure format");
}

TEST_F(DocumentReadingTest, APushIsAutosavedIntoTheFileAndHandedToTheBackupWorker) {
    const std::string path = WriteDocument("plan.ostrel", "{\"fileVersion\":11}");
    const auto document = Open(path);
    ASSERT_NE(document, nullptr);
    Announce(*document);
    Push(*document, "{\"fileVersion\":11,\"edit\":1}");
    // The edited mark is set at once on both document and window, before any save starts.
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(windowOf(*document)->isDocumentEdited());
    // This lets the autosave begin; the write may still be going on, hence the wait that follows.
    queue_->advance(1s);
    ASSERT_TRUE(WaitForSave(*document));
    EXPECT_EQ(JsonOfFile(path), "{\"fileVersion\":11,\"edit\":1}");
    // The mark is cleared once the pushed JSON is in the file.
    EXPECT_FALSE(document->isDocumentEdited());
    // Our own write never counts as someone else's.
    EXPECT_EQ(document->lastFileReadDate(), kit::FileModificationDate(path));
    EXPECT_EQ(document->fileModificationDate(), document->lastFileReadDate());
    EXPECT_TRUE(Logged("MacDocument: writeToUrl: updating file modification date to: "));
    // The hand-off does not come with the save but a little later: not logged yet here, logged
    // after another 500 ms.
    EXPECT_FALSE(Logged("the saved file goes to the backup worker"));
    queue_->advance(500ms);
    EXPECT_TRUE(Logged("MacDocument: the saved file goes to the backup worker"));
    // The watch reports the window's own write too. The dates agree, so no revert is asked for.
    ReportChange(path);
    EXPECT_FALSE(Logged("requesting revertDocument"));
    // Handing a file to the backup worker is separate from the special backups, so that folder
    // stays empty.
    EXPECT_TRUE(SpecialBackups().empty());
}

TEST_F(DocumentReadingTest, AnEmptyVeradureIsNeverWritten) {
    // Untitled: the empty push is held, and the write that follows refuses it.
    welcome_->setIsFileLoaded(true);
    Push(*welcome_, "");
    // Held as an empty string, which is not the same as holding no JSON at all.
    EXPECT_EQ(welcome_->jsonData(), "");
    welcome_->saveDocument();
    ASSERT_TRUE(dialogs_->answerSavePanel(temp_.file("empty.ostrel")));
    // The wait ends when the attempt is over, even though the write was refused.
    ASSERT_TRUE(WaitForSave(*welcome_));
    EXPECT_TRUE(Logged("writeToURL called with no data to save. Refusing in case we overwrite some real data."));
    EXPECT_FALSE(FileExists(temp_.file("empty.ostrel")));
    // The path picked in the panel is not taken on, since no file was written there.
    EXPECT_EQ(welcome_->fileURL(), std::nullopt);
}

TEST_F(DocumentReadingTest, AnotherProgramsChangeRevertsTheWindowOnceAndReachesThePage) {
    const std::string path = WriteDocument("plan.ostrel", "{\"fileVersion\":11,\"v\":1}");
    const auto document = Open(path);
    ASSERT_NE(document, nullptr);
    Announce(*document);
    // What opening the document sent is dropped, so the data found below can only come from the
    // outside change.
    ForgetSent(*document);
    RewriteElsewhere(path, "{\"fileVersion\":11,\"v\":2}");
    ReportChange(path);
    // The window has no edit of its own here, so the new content simply replaces what it held.
    EXPECT_EQ(document->jsonData(), "{\"fileVersion\":11,\"v\":2}");
    EXPECT_EQ(LastData(*document, "nativeComms:DATA_UPDATE_FROM_NATIVE"), "{\"fileVersion\":11,\"v\":2}");
    EXPECT_EQ(document->lastFileReadDate(), kit::FileModificationDate(path));
    EXPECT_TRUE(Logged("revertDocumentWithCallback: revert to saved version was successful"));

    // The same veradure with a newer date is read once; nothing goes to the page,
    // and the next notice finds nothing new.
    ForgetSent(*document);
    RewriteElsewhere(path, "{\"fileVersion\":11,\"v\":2}");
    ReportChange(path);
    // The JSON read equals the JSON held, so the page has nothing to learn; the date moves on all
    // the same, or each later notice would cause another read.
    EXPECT_TRUE(Sent(*document).empty());
    EXPECT_EQ(document->lastFileReadDate(), kit::FileModificationDate(path));
    {
        // The log is emptied under its mutex, so that lines from the two changes above cannot
        // satisfy the check below. The inner block gives the mutex back before ReportChange runs
        // code that may log.
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.clear();
    }
    // A notice with no rewrite before it: the file still has the date the window last read.
    ReportChange(path);
    EXPECT_FALSE(Logged("requesting revertDocument"));
}

TEST_F(DocumentReadingTest, AnOutsideChangeIsNeverOverwrittenWithoutABackup) {
    const std::string path = WriteDocument("plan.ostrel", "{\"fileVersion\":11,\"v\":1}");
    const auto document = Open(path);
    Announce(*document);
    // No time passes between this push and the rewrite, so the edit is still unsaved when the
    // other version lands.
    Push(*document, "{\"fileVersion\":11,\"v\":\"mine\"}");
    RewriteElsewhere(path, "{\"fileVersion\":11,\"v\":\"theirs\"}");
    ReportChange(path);
    // The other program's version is set aside before the window's own goes over it; the save that
    // follows must not come first.
    ASSERT_EQ(SpecialBackups(), std::vector<std::string>{"plan.ostrel"});
    EXPECT_EQ(JsonOfFile(SpecialBackupFolder() + "/plan.ostrel"), "{\"fileVersion\":11,\"v\":\"theirs\"}");
    EXPECT_EQ(document->jsonData(), "{\"fileVersion\":11,\"v\":\"mine\"}");
    ASSERT_TRUE(WaitForSave(*document));
    EXPECT_EQ(JsonOfFile(path), "{\"fileVersion\":11,\"v\":\"mine\"}");
    // The save itself adds no second copy.
    EXPECT_EQ(SpecialBackups().size(), 1u);

    // An edit that comes between the notice and the window's look at the
    // file 0.5 s later is held as well: the other version is kept aside,
    // not read over the edit.
    RewriteElsewhere(path, "{\"fileVersion\":11,\"v\":\"theirs again\"}");
    watcher_->fileChanged(path);
    // 200 ms, the push, then 500 ms: the same 700 ms as ReportChange, split so that the edit lands
    // before the look at 0.5 s.
    queue_->advance(200ms);
    Push(*document, "{\"fileVersion\":11,\"v\":\"mine again\"}");
    queue_->advance(500ms);
    EXPECT_EQ(document->jsonData(), "{\"fileVersion\":11,\"v\":\"mine again\"}");
    // The second outside version gets a backup of its own beside the first.
    ASSERT_EQ(SpecialBackups().size(), 2u);
    ASSERT_TRUE(WaitForSave(*document));
    EXPECT_EQ(JsonOfFile(path), "{\"fileVersion\":11,\"v\":\"mine again\"}");
}

TEST_F(DocumentReadingTest, AMajorDataErrorSaysABackupWasMadeOnlyWhenOneWas) {
    env_.Set("OSTREL_HELP_WEBSITE_URL", "https://help.example.invalid/");
    // Both windows that have something to keep are expected to show this text; the welcome window
    // gets the other wording.
    const std::string made = "Please close and reopen your file.\nA backup of your file has been created.\nError code "
                             "3091.\n\nClick OK to learn more.";
    // Nothing to back up in a welcome window.
    welcome_->webAppMajorDataError();
    ASSERT_EQ(PendingAlerts().size(), 1u);
    EXPECT_EQ(PendingAlerts()[0].messageText, "An unexpected error has occurred");
    EXPECT_EQ(PendingAlerts()[0].informativeText,
              "Please close and reopen your file.\nNo backup of your file could be made.\nError code 3091.\n\nClick "
              "OK to learn more.");
    dialogs_->answerAlert(kit::Dialogs::kFirstButton);
    ASSERT_EQ(workspace_->requests().size(), 1u);
    // OK opens the help article, whose path is joined to the base address taken from the
    // environment.
    EXPECT_EQ(workspace_->requests()[0].target, "https://help.example.invalid/article/266-error-3091-recovery-steps");

    // A titled window with changes: the file, and what the window holds.
    const std::string path = WriteDocument("plan.ostrel", "{\"fileVersion\":11}");
    const auto document = Open(path);
    // Not saved yet, so the file and the window differ and each needs its own copy.
    Push(*document, "{\"fileVersion\":11,\"held\":1}");
    document->webAppMajorDataError();
    // plan.ostrel is the file as it stood on disk and "plan 2.ostrel" the edit held in the window,
    // as the next two checks show.
    EXPECT_EQ(SpecialBackups(), (std::vector<std::string>{"plan 2.ostrel", "plan.ostrel"}));
    EXPECT_EQ(JsonOfFile(SpecialBackupFolder() + "/plan.ostrel"), "{\"fileVersion\":11}");
    EXPECT_EQ(JsonOfFile(SpecialBackupFolder() + "/plan 2.ostrel"), "{\"fileVersion\":11,\"held\":1}");
    EXPECT_EQ(PendingAlerts().at(0).informativeText, made);
    // Answered so that the first pending alert further down is the one for the untitled window.
    dialogs_->answerAlert(kit::Dialogs::kFirstButton);

    // An untitled window's held veradure is kept too.
    auto untitled = std::dynamic_pointer_cast<MacDocument>(controller().openUntitledDocumentAndDisplay(true, nullptr));
    queue_->runUntilIdle();  // its page loads
    // Marked as loaded by hand before the push, as the welcome window is in the empty veradure
    // test.
    untitled->setIsFileLoaded(true);
    Push(*untitled, "{\"fileVersion\":11,\"untitled\":1}");
    untitled->webAppMajorDataError();
    // There is no file on disk to copy, so the held JSON is all that is kept, and that is enough
    // for the message to say a backup was made.
    EXPECT_EQ(JsonOfFile(SpecialBackupFolder() + "/Untitled 2.ostrel"), "{\"fileVersion\":11,\"untitled\":1}");
    EXPECT_EQ(PendingAlerts().at(0).informativeText, made);
}

TEST_F(DocumentReadingTest, AnExampleOpensUntitledPastTheGatesAndIsCounted) {
    // Both limits are below the example's version 11. An ordinary file of that version would be
    // refused here, yet the example opens and can be edited.
    services_->editorFileVersion = 9;
    services_->readerFileVersion = 9;
    // The identifier is expected back at the end of the recorded analytics call.
    kit::UserDefaults::standard()->setString("user-7", "analyticsUserId");
    Json::Value message(Json::objectValue);
    message["exampleName"] = "Example_One.ostrel";
    Post(*welcome_, message, "WELCOME_OPEN_EXAMPLE_FILE");
    // Untitled, so that saving asks for a place and does not write into the example itself.
    EXPECT_EQ(welcome_->fileURL(), std::nullopt);
    EXPECT_TRUE(welcome_->didOpenExample());
    EXPECT_FALSE(welcome_->isFileVersionReadOnly());
    EXPECT_EQ(welcome_->jsonData(), "{\"fileVersion\":11,\"n\":1}");
    EXPECT_EQ(calls_.back(), "sendFileCreatedAnalytics user-7");

    // A name that is not an example changes nothing, and still counts.
    message["exampleName"] = "../../outside.ostrel";
    Post(*welcome_, message, "WELCOME_OPEN_EXAMPLE_FILE");
    // Still the JSON of the first example; the name that climbs out of its folder was not read.
    EXPECT_EQ(welcome_->jsonData(), "{\"fileVersion\":11,\"n\":1}");
    EXPECT_EQ(calls_.back(), "sendFileCreatedAnalytics user-7");
}

}  // namespace
}  // namespace app_test
