// The page's requests for files on the headless kit: attachments added and
// opened (with crafted names in the document), links chosen, opened and
// converted, custom templates, backups, and new or abandoned veradures.
#include <filesystem>

#include "App/DocumentTypes.h"
#include "Bridges/AutoBackupManagerBridge.h"
#include "Bridges/TemplateManagerBridge.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "RequestFixture.h"

namespace app_test {
namespace {

using Kind = kit::HeadlessWorkspace::Request::Kind;

// Compared as a list with the panel's extensions, so the order matters as well as the types.
const std::vector<std::string> kImageTypes = {"png", "jpg", "gif", "jpeg", "tiff", "bmp"};

// The requests go through Post to window_, and the answers are read back with Sent or OnlySent.
// BackupRequestsTest derives from this class, so the helpers serve both suites.
class AttachmentsTest : public RequestFixture {
protected:
    // A document in home/plans whose attachments the test names.
    void LoadDocument(const std::vector<fixture::File>& attachments) {
        std::filesystem::create_directories(home("plans"));
        WriteWholeFile(home("plans/Plan.ostrel"),
                       fixture::Build({{"attachments", attachments},
                                       {"veradure", {Member("veradure3.json", "{\"fileVersion\":11}")}}})
                           .bytes);
        ASSERT_TRUE(window_->veradureArchiver()->loadArchive(home("plans/Plan.ostrel")));
        // The file URL gives relative links their base: they are read from the folder home/plans.
        window_->setFileURL(home("plans/Plan.ostrel"));
    }
    std::string home(const std::string& relative) const { return temp_.file("home/" + relative); }
    // The window's working folder. An attachment is extracted below it as identifier/name, for
    // example A1/report.txt.
    std::string cache() const { return openDocumentsFolder() + "/" + window_->documentIdentifier(); }

    static Json::Value Object(std::initializer_list<std::pair<const char*, const char*>> members) {
        Json::Value object(Json::objectValue);
        for (const auto& [key, value] : members) object[key] = value;
        return object;
    }
    // The path travels as Base64 after the prefix, and what is encoded is relative to the
    // document's folder.
    static std::string Relative(const std::string& path) { return "relative://" + Base64EncodeString(path); }
};

TEST_F(AttachmentsTest, AChosenFileIsAddedUnderThePagesIdentifier) {
    WriteWholeFile(home("notes.txt"), "some notes");
    WriteWholeFile(home("photo.png"), "png bytes");
    Post("BROWSE_TO_ADD_ATTACHMENT", Object({{"attachmentId", "A-7"}}));
    EXPECT_TRUE(DialogOf<kit::OpenPanelRequest>().allowedExtensions.empty());
    AnswerOpen({home("notes.txt")});
    SentMessage answer = OnlySent();
    EXPECT_EQ(answer.name, "nativeComms:ADD_ATTACHMENT_BROWSE_RESULT");
    // The page chose the identifier A-7 before the file was known; the path is built from it and
    // the name from the file's last path part.
    EXPECT_EQ(Payload(answer), Object({{"path", "ostrelEmbedded://attachments/A-7"}, {"name", "notes.txt"}, {"id", "A-7"}}));
    const auto stored = window_->veradureArchiver()->readAttachment("A-7");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored->Data()), stored->Size()), "some notes");

    // Images: only the image types; another type, a cancel or an unusable
    // identifier adds nothing.
    Post("BROWSE_TO_ADD_IMAGE", Object({{"attachmentId", "I-1"}}));
    EXPECT_EQ(DialogOf<kit::OpenPanelRequest>().allowedExtensions, kImageTypes);
    // The file chosen is outside the panel's list of types, so naming the types in the panel is
    // not enough to pass; the text file must not be added as an image.
    AnswerOpen({home("notes.txt")});
    Post("BROWSE_TO_ADD_IMAGE", Object({{"attachmentId", "I-1"}}));
    AnswerOpen({});
    Post("BROWSE_TO_ADD_ATTACHMENT", Object({{"attachmentId", "../I-1"}}));
    AnswerOpen({home("notes.txt")});
    Post("BROWSE_TO_ADD_ATTACHMENT", Object({{"attachmentId", "A-8"}}));
    AnswerOpen({home("missing.txt")});
    // One check for the four requests above: a wrong type, a cancel, an unusable identifier and a
    // file that does not exist.
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Logged("Error: could not add attachment to file: filepath = " + home("missing.txt")));
    // I-1 can still be used, since the refused and the cancelled request stored nothing under it.
    Post("BROWSE_TO_ADD_IMAGE", Object({{"attachmentId", "I-1"}}));
    AnswerOpen({home("photo.png")});
    answer = OnlySent();
    EXPECT_EQ(answer.name, "nativeComms:ADD_IMAGE_BROWSE_RESULT");
    EXPECT_EQ(Payload(answer)["id"], "I-1");
}

TEST_F(AttachmentsTest, AnAttachmentOpensFromTheCacheFolderOnly) {
    // Each entry is identifier, display name and bytes. A1 is plain, ../escape tries the
    // identifier, B2, C3 and D4 try the display name, and E5 is a launcher.
    LoadDocument({{"A1", "report.txt", "report"},
                  {"../escape", "out.txt", "bad"},
                  {"B2", "../../../outside.txt", "bad"},
                  {"C3", "..", "bad"},
                  {"D4", "x/../../y.txt", "bad"},
                  {"E5", "start.desktop", "[Desktop Entry]\nExec=rm -rf ~\n"}});
    Post("OPEN_ATTACHMENT", Object({{"attachmentId", "A1"}}));
    ASSERT_EQ(workspace_->requests().size(), 1u);
    const auto opened = workspace_->requests()[0];
    EXPECT_EQ(opened.kind, Kind::File);
    EXPECT_EQ(opened.target, cache() + "/A1/report.txt");
    EXPECT_EQ(ReadWholeFile(opened.target), "report");

    workspace_->clearRequests();
    std::size_t files = 0;
    // Counted after A1 was extracted, so the later difference comes from the other attachments
    // alone. is_regular_file adds 1 or 0.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_.path())) files += entry.is_regular_file();
    // The identifier has to match exactly. A1/../A1 would lead to an existing folder as a path but
    // names no attachment.
    for (const char* id : {"../escape", "missing", "", "..", "A1/../A1"}) {
        Post("OPEN_ATTACHMENT", Object({{"attachmentId", id}}));
    }
    Post("OPEN_ATTACHMENT");  // no identifier at all
    EXPECT_TRUE(workspace_->requests().empty());
    // Display names become one safe name inside their folder of the cache;
    // a launcher is extracted but not opened.
    for (const char* id : {"B2", "C3", "D4", "E5"}) Post("OPEN_ATTACHMENT", Object({{"attachmentId", id}}));
    std::vector<std::string> targets;
    for (const auto& request : workspace_->requests()) targets.push_back(request.target);
    // Slashes become underscores, so ../../../outside.txt turns into .._.._.._outside.txt. A name
    // of just two dots has nothing usable left and becomes attachment. E5 is absent because it was
    // not opened.
    EXPECT_EQ(targets, (std::vector<std::string>{cache() + "/B2/.._.._.._outside.txt", cache() + "/C3/attachment",
                                                 cache() + "/D4/x_.._.._y.txt"}));
    EXPECT_TRUE(Logged("Refused to open a file link to a program, script or launcher"));
    std::size_t after = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_.path())) after += entry.is_regular_file();
    // The four are B2, C3, D4 and E5. The launcher counts too, because it is extracted before
    // opening is refused; the refused identifiers wrote nothing.
    EXPECT_EQ(after, files + 4);  // each inside the cache folder
    EXPECT_FALSE(std::filesystem::exists(home("plans/outside.txt")));
    // Where ../escape would land if it were joined to the window's folder: one level up.
    EXPECT_FALSE(std::filesystem::exists(openDocumentsFolder() + "/escape"));
}

TEST_F(AttachmentsTest, AChosenLinkTakesTheFormTheDocumentStores) {
    LoadDocument({});
    std::filesystem::create_directories(home("shared"));
    WriteWholeFile(home("shared/map.png"), "map");
    Post("BROWSE_TO_ADD_LINK");
    EXPECT_TRUE(DialogOf<kit::OpenPanelRequest>().allowedExtensions.empty());
    AnswerOpen({home("shared/map.png")});
    SentMessage answer = OnlySent();
    EXPECT_EQ(answer.name, "nativeComms:ADD_LINK_BROWSE_RESULT");
    EXPECT_EQ(Payload(answer), Object({{"path", ("local://" + home("shared/map.png")).c_str()}, {"name", "map.png"}}));

    window_->storeRelativePaths_ = true;
    Post("BROWSE_TO_ADD_IMAGE_LINK");
    EXPECT_EQ(DialogOf<kit::OpenPanelRequest>().allowedExtensions, kImageTypes);
    AnswerOpen({home("shared/map.png")});
    answer = OnlySent();
    EXPECT_EQ(answer.name, "nativeComms:ADD_IMAGE_LINK_BROWSE_RESULT");
    const std::string link = Payload(answer)["path"].asString();
    // From home/plans to home/shared is one level up and down again, hence ../shared/map.png.
    EXPECT_EQ(link, Relative("../shared/map.png"));
    // Opening it resolves to the same file.
    Post("OPEN_EXTERNAL_LINK", Object({{"path", link.c_str()}}));
    ASSERT_EQ(workspace_->requests().size(), 1u);
    EXPECT_EQ(workspace_->requests()[0], (kit::HeadlessWorkspace::Request{Kind::File, home("shared/map.png")}));

    // An untitled document has no folder to be relative to.
    window_->setFileURL(std::nullopt);
    Post("BROWSE_TO_ADD_LINK");
    AnswerOpen({home("shared/map.png")});
    // Without a folder the answer is still sent, but the path is the bare prefix.
    EXPECT_EQ(Payload(OnlySent())["path"], "relative://");
}

TEST_F(AttachmentsTest, LinksOpenThroughTheDesktopWhenTheyMay) {
    LoadDocument({});
    WriteWholeFile(home("plans/notes.txt"), "n");
    WriteWholeFile(home("tool"), "binary");
    // The file has no extension, so its content type, set here, is what marks it as a program.
    workspace_->setContentType(home("tool"), "application/x-executable");
    WriteWholeFile(home("plans/map.pdf"), "%PDF-1.4\n");
    // Every mode bit is set, the executable ones included, to show that the PDF opens all the
    // same.
    std::filesystem::permissions(home("plans/map.pdf"), std::filesystem::perms::all);
    // Gives one scheme a handler. zotero gets none, so the table below holds one accepted and one
    // refused link of this kind.
    workspace_->setHandlerForScheme("ulysses", true);
    // An empty opened means that no request may reach the workspace; missingAlert asks in addition
    // for the alert about a missing file.
    struct Case {
        std::string link;
        std::optional<kit::HeadlessWorkspace::Request> opened;
        bool missingAlert = false;
    };
    const Case cases[] = {
        {"local://" + home("plans/notes.txt"), {{Kind::File, home("plans/notes.txt")}}},
        {"local://local://" + home("plans/notes.txt"), {{Kind::File, home("plans/notes.txt")}}},
        {"local://" + home("plans/none.txt"), {}, true},
        {Relative("notes.txt"), {{Kind::File, home("plans/notes.txt")}}},
        {Relative("none.txt"), {}, true},
        {"https://example.test/page", {{Kind::Uri, "https://example.test/page"}}},
        {"mailto:someone@example.test", {{Kind::Uri, "mailto:someone@example.test"}}},
        // A plain path opens without an existence test.
        {home("plans/later.txt"), {{Kind::File, home("plans/later.txt")}}},
        // Mode bits do not make a program.
        {Relative("map.pdf"), {{Kind::File, home("plans/map.pdf")}}},
        {"ulysses://x-callback-url/open", {{Kind::Uri, "ulysses://x-callback-url/open"}}},
        // Nothing that would run a program, nor a scheme nothing handles.
        {"local://" + home("tool"), {}},
        {home("tool"), {}},
        {"zotero://select/items/1", {}},
        {"javascript:alert(1)", {}},
        {"notes.txt", {}},
    };
    for (const Case& c : cases) {
        workspace_->clearRequests();
        Post("OPEN_EXTERNAL_LINK", Object({{"path", c.link.c_str()}}));
        const auto requests = workspace_->requests();
        if (c.opened) {
            ASSERT_EQ(requests.size(), 1u) << c.link;
            EXPECT_EQ(requests[0], *c.opened) << c.link;
        } else {
            EXPECT_TRUE(requests.empty()) << c.link;
        }
        if (c.missingAlert) {
            EXPECT_EQ(DialogOf<kit::AlertRequest>().informativeText, "Unabled to open file: file does not exist") << c.link;
            AnswerAlert(kit::Dialogs::kFirstButton);
        }
        // The alert was answered just above, so anything still pending is a dialog that the case
        // did not announce.
        EXPECT_TRUE(dialogs_->pending().empty()) << c.link;
    }
    // In an untitled document a relative link names nothing.
    window_->setFileURL(std::nullopt);
    Post("OPEN_EXTERNAL_LINK", Object({{"path", Relative("notes.txt").c_str()}}));
    // notes.txt exists in home/plans, but without a document URL there is no folder to look in, so
    // it counts as missing.
    EXPECT_EQ(DialogOf<kit::AlertRequest>().informativeText, "Unabled to open file: file does not exist");
}

TEST_F(AttachmentsTest, LinksConvertBetweenTheirForms) {
    LoadDocument({});
    Json::Value links(Json::objectValue);
    // One link of each kind. Each direction answers with the links it converted and leaves the
    // others out, so site appears in neither answer.
    links["map"] = "local://" + home("shared/map.png");
    links["site"] = "https://example.test";
    links["old"] = Relative("../x.txt");
    Json::Value request(Json::objectValue);
    // The links are sent as JSON text inside the request, not as a nested object; that is why text
    // that cannot be parsed is tried at the end.
    request["paths"] = JsonWriteCompact(links);
    Post("CONVERT_PATHS_TO_RELATIVE", request);
    SentMessage answer = OnlySent();
    EXPECT_EQ(answer.name, "nativeComms:CONVERT_LINKS_TO_RELATIVE_RESULT");
    // Conversion works on the path alone: neither home/shared/map.png nor home/x.txt exists in
    // this test.
    EXPECT_EQ(Payload(answer), Object({{"map", Relative("../shared/map.png").c_str()}}));
    EXPECT_TRUE(dialogs_->pending().empty());

    Post("CONVERT_PATHS_TO_ABSOLUTE", request);
    answer = OnlySent();
    EXPECT_EQ(answer.name, "nativeComms:CONVERT_LINKS_TO_ABSOLUTE_RESULT");
    EXPECT_EQ(Payload(answer), Object({{"old", ("local://" + home("x.txt")).c_str()}}));

    // Untitled: nothing converts; the relative direction says so after its answer.
    window_->setFileURL(std::nullopt);
    Post("CONVERT_PATHS_TO_ABSOLUTE", request);
    EXPECT_EQ(Payload(OnlySent()), Json::Value(Json::objectValue));
    EXPECT_TRUE(dialogs_->pending().empty());
    Post("CONVERT_PATHS_TO_RELATIVE", request);
    EXPECT_EQ(Payload(OnlySent()), Json::Value(Json::objectValue));
    EXPECT_EQ(DialogOf<kit::AlertRequest>().informativeText, "One or more links could not be converted to relative paths.");
    AnswerAlert(kit::Dialogs::kFirstButton);
    request["paths"] = "not json";
    Post("CONVERT_PATHS_TO_RELATIVE", request);
    EXPECT_EQ(Payload(OnlySent()), Json::Value(Json::objectValue));
}

TEST_F(AttachmentsTest, TemplatesAreSavedListedSentDeletedImportedAndExported) {
    // The delegate's own manager, so the test sees what the page's requests stored without asking
    // the page.
    TemplateManagerBridge& templates = *delegate_->templateManager();
    // Both texts carry the same name and differ in the description, so a comparison tells whether
    // the template was overwritten.
    const std::string first = R"({"templateDetails":{"name":"Saga","description":"first"}})";
    const std::string second = R"({"templateDetails":{"name":"Saga","description":"second"}})";
    Json::Value save(Json::objectValue);
    save["name"] = "Saga";
    save["json"] = first;
    Post("SAVE_CUSTOM_TEMPLATE_DATA", save);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(templates.templateForName("Saga"), PlatformString(first));

    // A taken name asks first; Cancel keeps the template.
    save["json"] = second;
    Post("SAVE_CUSTOM_TEMPLATE_DATA", save);
    const auto confirm = DialogOf<kit::AlertRequest>();
    EXPECT_EQ(confirm.informativeText, "A template named \"Saga\" already exists. Do you wish to overwrite it?");
    EXPECT_EQ(confirm.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    // The buttons count up from kFirstButton in the order listed above, so plus one is Cancel.
    AnswerAlert(kit::Dialogs::kFirstButton + 1);
    EXPECT_EQ(templates.templateForName("Saga"), PlatformString(first));
    Post("SAVE_CUSTOM_TEMPLATE_DATA", save);
    AnswerAlert(kit::Dialogs::kFirstButton);
    EXPECT_EQ(templates.templateForName("Saga"), PlatformString(second));

    // The index, with the welcome data while no file shows.
    Post("REQUEST_CUSTOM_TEMPLATE_INDEX");
    std::vector<SentMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "nativeComms:CUSTOM_TEMPLATE_INDEX");
    EXPECT_EQ(Text(sent[0]), ToStdString(templates.templatesIndexJson()));
    EXPECT_EQ(sent[1].name, "nativeComms:WELCOME_UPDATE_ALL");
    EXPECT_EQ(Text(sent[1]), delegate_->allWelcomeData());
    window_->setIsFileLoaded(true);
    Post("REQUEST_CUSTOM_TEMPLATE_INDEX");
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:CUSTOM_TEMPLATE_INDEX"});

    Post("REQUEST_CUSTOM_TEMPLATE", Object({{"name", "Saga"}}));
    SentMessage data = OnlySent();
    EXPECT_EQ(data.name, "nativeComms:CUSTOM_TEMPLATE_DATA");
    EXPECT_EQ(Text(data), second);
    Post("REQUEST_CUSTOM_TEMPLATE", Object({{"name", "Nothing"}}));
    EXPECT_TRUE(Sent().empty());

    // Export: the name proposed with the extension, which a bare name gets.
    Post("EXPORT_CUSTOM_TEMPLATE", Object({{"name", "Saga"}}));
    const auto panel = DialogOf<kit::SavePanelRequest>();
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"ostrelTpl"});
    EXPECT_EQ(panel.suggestedName, "Saga.ostrelTpl");
    EXPECT_FALSE(panel.allowsOtherFileTypes);
    AnswerSave(home("Exported"));
    EXPECT_EQ(ReadWholeFile(home("Exported.ostrelTpl")), second);

    Post("DELETE_CUSTOM_TEMPLATE", Object({{"name", "Saga"}}));
    // A successful deletion sends the page the new index; the second try below finds nothing, and
    // shows in the log.
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:CUSTOM_TEMPLATE_INDEX"});
    EXPECT_FALSE(templates.templateWithNameExists("Saga"));
    Post("DELETE_CUSTOM_TEMPLATE", Object({{"name", "Saga"}}));
    EXPECT_TRUE(Logged("Error removing template with name: Saga"));

    Post("IMPORT_CUSTOM_TEMPLATE");
    EXPECT_EQ(DialogOf<kit::OpenPanelRequest>().allowedExtensions, std::vector<std::string>{"ostrelTpl"});
    AnswerOpen({home("Exported.ostrelTpl")});
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:CUSTOM_TEMPLATE_INDEX"});
    // The imported template is named after its file: the JSON inside still says Saga, but the
    // template is found as Exported.
    EXPECT_TRUE(templates.templateWithNameExists("Exported"));
    Post("IMPORT_CUSTOM_TEMPLATE");
    AnswerOpen({home("Exported.ostrelTpl")});  // the name is taken now
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Logged("Error import template at path: " + home("Exported.ostrelTpl")));
}

class BackupRequestsTest : public AttachmentsTest {
protected:
    // The delegate is built during the base SetUp from a copy of preferences_, so the values must
    // be in place before that call.
    void SetUp() override {
        preferences_["autoBackupLocation"] = temp_.file("Backups");
        preferences_["autoBackupEnabled"] = true;
        AttachmentsTest::SetUp();
    }
};

TEST_F(BackupRequestsTest, BackupsAreListedRestoredToAChosenPathAndDeleted) {
    LoadDocument({{"A1", "a.txt", "a"}});
    AutoBackupManagerBridge& backups = *delegate_->backupManager();
    // Reports a change of the file; the copy is made by willTerminate, so the test need not wait
    // for the usual moment.
    backups.fileUpdatedWithOriginalPath(home("plans/Plan.ostrel"));
    backups.willTerminate();  // backs up what waits

    Post("REQUEST_BACKUP_DATA");
    const SentMessage listed = OnlySent();
    EXPECT_EQ(listed.name, "nativeComms:BACKUP_DATA_RESULT");
    const Json::Value index = Payload(listed);
    ASSERT_EQ(index.size(), 1u);
    // The key of the one entry is not known to the test, so the first member name is used; the
    // size check above makes that the right one.
    const std::string backupFile = index[index.getMemberNames()[0]]["backupFiles"][0]["fileName"].asString();

    Json::Value restore(Json::objectValue);
    restore["origPath"] = home("plans/Plan.ostrel");
    restore["backupFile"] = backupFile;
    Post("RESTORE_BACKUP", restore);
    const auto panel = DialogOf<kit::SavePanelRequest>();
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"ostrel"});
    EXPECT_FALSE(panel.allowsOtherFileTypes);
    AnswerSave(home("Restored"));
    // Restored is given without an extension and gets .ostrel; the copy must match the document
    // byte for byte.
    EXPECT_EQ(ReadWholeFile(home("Restored.ostrel")), ReadWholeFile(home("plans/Plan.ostrel")));
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(workspace_->requests().empty());  // not opened

    // The panel is still shown and answered; the name that leaves the backup folder is refused
    // afterwards, and nothing is written to the chosen path.
    restore["backupFile"] = "../../elsewhere.ostrelBk";
    Post("RESTORE_BACKUP", restore);
    AnswerSave(home("Again.ostrel"));
    EXPECT_FALSE(std::filesystem::exists(home("Again.ostrel")));
    EXPECT_TRUE(Logged("Error: could not restore backup file: origPath = " + home("plans/Plan.ostrel")));

    Post("DELETE_ALL_BUT_LATEST_BACKUP_FOR_FILE", Object({{"filepath", home("plans/Plan.ostrel").c_str()}}));
    Post("DELETE_ALL_BACKUPS_FOR_FILE", Object({{"filepath", home("plans/Plan.ostrel").c_str()}}));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(backups.getBackupJsonData(), PlatformString("{}\n"));
}

TEST_F(AttachmentsTest, ANewVeradureIsLoadedAndAnAbandonedUpgradeIsAWelcomeWindowAgain) {
    // The identifier for the analytics call is taken from the user defaults; it shows up after the
    // call's name below.
    kit::UserDefaults::standard()->setString("user-9", "analyticsUserId");
    window_->setFileURL(home("old.ostrelzip"));
    // Starts from the zip type, so the change to the archive type below is the request's doing.
    window_->setFileType(kVeradureZipType);
    Post("FILE_CREATED");
    EXPECT_EQ(window_->fileType(), kVeradureArchiveType);
    EXPECT_TRUE(window_->isFileLoaded());
    EXPECT_TRUE(window_->isFileSelected());
    EXPECT_TRUE(window_->initialVeradureDataSent_);
    EXPECT_TRUE(windowOf(*window_)->titleControlsVisible());
    EXPECT_EQ(calls_.back(), "sendFileCreatedAnalytics user-9");
    EXPECT_TRUE(Sent().empty());

    // Takes back the flags that FILE_CREATED set and clears the URL and type as well, so the
    // window no longer points to the abandoned file.
    Post("UPGRADE_WIZARD_CANCELLED");
    EXPECT_FALSE(window_->isFileLoaded());
    EXPECT_FALSE(window_->isFileSelected());
    EXPECT_FALSE(window_->initialVeradureDataSent_);
    EXPECT_FALSE(window_->fileURL().has_value());
    EXPECT_EQ(window_->fileType(), "");
    EXPECT_EQ(windowOf(*window_)->title(), "Welcome to Ostrel Sendral");
    EXPECT_FALSE(windowOf(*window_)->titleControlsVisible());
    EXPECT_EQ(SentNames(), (std::vector<std::string>{"nativeComms:CUSTOM_TEMPLATE_INDEX", "nativeComms:WELCOME_UPDATE_ALL"}));
}

}  // namespace
}  // namespace app_test
