// The window's URL schemes: what every address resolves to, the answer the
// web view gets, and the same resolution for print images.
#include <sys/stat.h>

#include <filesystem>
#include <httplib.h>

#include "AppFixture.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Util/Base64.h"

namespace app_test {
namespace {

// Each test asks through one window, the program's first, and reads a failed answer as status 0.
// Served and refused addresses can therefore stand side by side in one table.
class SchemeTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Launch();
        document_ = document(0);
        view_ = viewOf(*document_);
    }

    // A failed request leaves this at its defaults, so a table row for a refused address must read
    // 0, "", "".
    struct Answer {
        int status = 0;  // 0: failed
        std::string type;
        std::string body;
        kit::SchemeResponse::Headers headers;
    };

    // The view is asked first. Only when it returns no response at all is the document's own task
    // started, and both routes are judged alike.
    Answer Request(const std::string& url) {
        std::optional<kit::SchemeResponse> response = view_->requestScheme(url);
        if (!response) response = document_->startURLSchemeTask({url, ""});
        if (response->failed()) {
            // A failure with another code is reported here with its address, and the caller still
            // gets status 0.
            EXPECT_EQ(response->errorCode(), 404) << url;
            return {};
        }
        return {response->status(), response->contentType(), response->bodyText(), response->headers()};
    }

    // An address and what it is answered with (status 0: failed with 404).
    struct Case {
        std::string url;
        int status;
        std::string body;
        std::string type;
    };
    // N is deduced from the array, so a table may grow without a count to keep. The checks don't
    // stop at the first wrong row, and the address printed with each tells which row it was.
    template <std::size_t N>
    void ExpectAnswers(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            const Answer answer = Request(c.url);
            EXPECT_EQ(answer.status, c.status) << c.url;
            EXPECT_EQ(answer.body, c.body) << c.url;
            EXPECT_EQ(answer.type, c.type) << c.url;
        }
    }

    std::shared_ptr<MacDocument> document_;
    std::shared_ptr<kit::HeadlessWebView> view_;
};

TEST_F(SchemeTest, WebApplicationPagesComeFromTheArchiveOfTheirHost) {
    // The query takes no part in the lookup: with docId behind it, index.html is still found and
    // typed by its extension.
    const std::string page = "ostrelapp://editor/index.html?docId=" + document_->documentIdentifier();
    const Answer index = Request(page);
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "<p>editor</p>");
    EXPECT_EQ(index.type, "text/html");
    EXPECT_EQ(index.headers, (kit::SchemeResponse::Headers{{"Access-Control-Allow-Origin", "*"},
                                                           {"Content-Type", "text/html"}}));
    // The host is matched whatever its case, and an unknown host gets the same style sheet as
    // reader. Joined to the Fonts folder and decoded, the first escaped name would be
    // Fonts/NotoSans/../../desktop.idxar, which is the archive beside Fonts, so it has to fail.
    const Case cases[] = {
        {"ostrelapp://reader/a/b.css", 200, "p{color:red}", "text/css"},
        {"ostrelapp://EDITOR/a/b.css", 200, "p{}", "text/css"},
        {"ostrelapp://other/a/b.css", 200, "p{color:red}", "text/css"},
        // Fonts: a name that begins with NotoSans comes from the resources only.
        {"ostrelapp://editor/fonts/NotoSans-Regular.ttf", 200, "archive font", "font/ttf"},
        {"ostrelapp://editor/NotoSans-Regular.ttf", 200, "resource font", "font/ttf"},
        {"ostrelapp://editor/NotoSans-Missing.ttf", 0, "", ""},
        {"ostrelapp://editor/NotoSans%2F..%2F..%2Fdesktop.idxar", 0, "", ""},
        {"ostrelapp://editor/NotoSans..%2Fdesktop.idxar", 0, "", ""},
        {"ostrelapp://editor/missing.js", 0, "", ""},
        {"ostrelapp://editor/", 0, "", ""},
    };
    ExpectAnswers(cases);
}

TEST_F(SchemeTest, AFontLinkPointingOutOfTheFontsFolderIsNotFollowed) {
    // The link's name passes the NotoSans rule while its target lies one level above Fonts, so
    // only a check of the resolved target can refuse it.
    std::filesystem::create_symlink(resources_ + "/desktop.idxar", resources_ + "/Fonts/NotoSans-Link.ttf");
    EXPECT_EQ(Request("ostrelapp://editor/NotoSans-Link.ttf").status, 0);
    // Inside means below the folder itself, not in a sibling whose name begins alike.
    std::filesystem::create_directory(resources_ + "/Fonts-extra");
    WriteWholeFile(resources_ + "/Fonts-extra/NotoSans-Extra.ttf", "beside the fonts");
    // A relative link target counts from the folder that holds the link, so this one leads from
    // Fonts to its sibling.
    std::filesystem::create_symlink("../Fonts-extra/NotoSans-Extra.ttf", resources_ + "/Fonts/NotoSans-Extra.ttf");
    EXPECT_EQ(Request("ostrelapp://editor/NotoSans-Extra.ttf").status, 0);
    // Links as such are not refused: this one ends at a file within Fonts and is served with that
    // file's bytes.
    std::filesystem::create_symlink("NotoSans-Regular.ttf", resources_ + "/Fonts/NotoSans-Alias.ttf");
    EXPECT_EQ(Request("ostrelapp://editor/NotoSans-Alias.ttf").body, "resource font");
}

TEST_F(SchemeTest, LocalFilesAreReadWhenTheyAreRegularFiles) {
    const std::string folder = temp_.path();
    // The capital extension shows that the type is found without regard to case.
    WriteWholeFile(folder + "/pic.PNG", "png bytes");
    WriteWholeFile(folder + "/with space.txt", "spaced");
    // Asserted, because without the pipe its row below would still fail, but only as a missing
    // file.
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
    // Escapes are decoded before the file is looked up, as the name with a space shows. A decoded
    // %00 would end the path for C calls and leave pic.PNG, so that address must fail and not
    // serve the picture.
    const Case cases[] = {
        {"local://" + folder + "/pic.PNG", 200, "png bytes", "image/png"},
        {"local://" + folder + "/with%20space.txt", 200, "spaced", "application/octet-stream"},
        {"local://" + folder + "/missing.png", 0, "", ""},
        {"local://" + folder, 0, "", ""},                // a folder
        {"local://" + folder + "/pipe", 0, "", ""},      // would block the main thread
        {"local:///dev/zero", 0, "", ""},                // would never end
        {"local://" + folder + "/pic.PNG%00.txt", 0, "", ""},
    };
    ExpectAnswers(cases);
    // "file" addresses are not served to the page, but print images read them alike.
    EXPECT_FALSE(view_->servesScheme("file"));
    // "png bytes" is nine bytes long.
    EXPECT_EQ(document_->dataForLocalFile("file://" + folder + "/pic.PNG")->Size(), 9u);
    // The rule about regular files holds on this route too.
    EXPECT_FALSE(document_->dataForLocalFile("file://" + folder + "/pipe").has_value());
}

TEST_F(SchemeTest, RelativeAddressesResolveAgainstTheDocumentsFolder) {
    const std::string folder = temp_.path() + "/plans";
    std::filesystem::create_directories(folder);
    WriteWholeFile(folder + "/pic.png", "inside");
    WriteWholeFile(temp_.path() + "/up.gif", "outside");
    // All that follows the scheme is the relative path in Base64, so slashes and dots in it are
    // not seen as parts of the address.
    const std::string inside = "relative://" + Base64EncodeString("pic.png");
    const std::string outside = "relative://" + Base64EncodeString("../up.gif");
    // Without a file of its own the document has no folder to resolve against.
    EXPECT_EQ(Request(inside).status, 0);
    // Summer.ostrel is never written: only the folder in its path matters for resolving.
    document_->setFileURL(folder + "/Summer.ostrel");
    EXPECT_EQ(Request(inside).body, "inside");
    // From plans, ../up.gif is the file in the folder above. Unlike fonts, relative addresses may
    // leave their starting folder.
    const Answer up = Request(outside);
    EXPECT_EQ(up.body, "outside");
    // The address itself has no path, so no extension to take a type from.
    EXPECT_EQ(up.type, "application/octet-stream");
    // A percent sign is no Base64 character, so no path comes out of this.
    EXPECT_EQ(Request("relative://%%%").status, 0);
    // The "." is dropped and "b/.." cancels out, which leaves a/c.png. None of these folders
    // exist, so the path is worked out from its text alone.
    EXPECT_EQ(document_->relativePathToAbsolutePath("a/./b/../c.png"), folder + "/a/c.png");
}

TEST_F(SchemeTest, AttachmentsComeFromTheDocumentsWorkingArchive) {
    const std::string file = temp_.file("withAttachment.ostrel");
    WriteWholeFile(file, fixture::Build({{"attachments", {Member("A1", "attachment bytes")}},
                                         {"veradure", {Member("veradure3.json", "{\"fileVersion\":11}")}}})
                             .bytes);
    // The archive is loaded straight into the window's archiver, without opening the file as a
    // document.
    ASSERT_TRUE(document_->veradureArchiver()->loadArchive(file));
    // The scheme is matched here despite its capital, and the id has no extension to take a type
    // from.
    const Answer found = Request("ostrelEmbedded://attachments/A1");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body, "attachment bytes");
    EXPECT_EQ(found.type, "application/octet-stream");
    EXPECT_EQ(Request("ostrelembedded://attachments/A2").status, 0);
    // An empty id names no attachment and must not answer with the folder.
    EXPECT_EQ(Request("ostrelembedded://attachments/").status, 0);
    // Another window's view is answered by that window alone.
    controller().openUntitledDocumentAndDisplay(true, nullptr);
    // The view is asked directly, without the fallback in Request, so the answer is the second
    // window's own. That window has loaded no archive with A1.
    EXPECT_TRUE(viewOf(*document(1))->requestScheme("ostrelembedded://attachments/A1")->failed());
}

TEST_F(SchemeTest, ContentTypesComeFromTheExtension) {
    // Only the text of the address counts: no file is read and the scheme x is made up. The query
    // is cut off before the extension is taken, .tif is not known though .tiff is, and the leading
    // dot of .profile starts no extension.
    const std::pair<const char*, const char*> cases[] = {
        {"local:///a.jpg", "image/jpeg"},   {"local:///a.JPEG", "image/jpeg"},     {"local:///a.png", "image/png"},
        {"local:///a.gif", "image/gif"},    {"local:///a.tiff", "image/tiff"},     {"local:///a.bmp", "image/bmp"},
        {"local:///a.svg", "image/svg+xml"}, {"ostrelapp://editor/i.html", "text/html"}, {"x://h/a.css", "text/css"},
        {"x://h/a.js?v=1", "text/javascript"}, {"x://h/a.ttf", "font/ttf"},       {"x://h/a.pdf", "application/pdf"},
        {"x://h/a.json", "application/json"}, {"x://h/a.tif", "application/octet-stream"},
        {"x://h/noextension", "application/octet-stream"}, {"x://h/.profile", "application/octet-stream"},
    };
    for (const auto& [url, type] : cases) EXPECT_EQ(MacDocument::mimeTypeForUrl(url), type) << url;
}

TEST_F(SchemeTest, PrintImagesResolveLocallyOrOverHttpOnly) {
    WriteWholeFile(temp_.file("pic.png"), "png");
    // Kept in order of arrival, with no value for an image that could not be had.
    std::vector<std::pair<std::string, std::optional<std::string>>> answers;
    std::mutex mutex;
    std::condition_variable done;
    // The wait below doesn't run the main queue, so the remote answer has to come in on another
    // thread; hence the lock.
    auto collect = [&](const std::string& url, std::optional<std::vector<std::uint8_t>> bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        answers.emplace_back(url, bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                                        : std::nullopt);
        done.notify_all();
    };
    httplib::Server server;
    server.Get("/image.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("remote", "image/png"); });
    // Bound before the serving thread starts, so the port is known when the address is built.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string remote = "http://127.0.0.1:" + std::to_string(port) + "/image.png";

    document_->webAppRequestImage("local://" + temp_.file("pic.png"), collect);
    document_->webAppRequestImage("data:image/png;base64,cG5n", collect);
    document_->webAppRequestImage("ftp://127.0.0.1/image.png", collect);
    // Asked last, since the checks below go by position and the other three need no server.
    document_->webAppRequestImage(remote, collect);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The time limit keeps a lost answer from hanging the test; the count is then checked
        // below.
        done.wait_for(lock, std::chrono::seconds(30), [&] { return answers.size() == 4; });
    }
    // The server is stopped and its thread joined before the assertion, because returning early
    // with a joinable thread would end the whole program.
    server.stop();
    serving.join();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].second, "png");
    EXPECT_EQ(answers[1].second, "png");
    EXPECT_EQ(answers[2].second, std::nullopt);
    EXPECT_EQ(answers[3], (std::pair<std::string, std::optional<std::string>>{remote, "remote"}));
}

}  // namespace
}  // namespace app_test
