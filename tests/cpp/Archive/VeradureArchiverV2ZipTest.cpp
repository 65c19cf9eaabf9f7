// The import of older zip documents: names from the old JSON, files the JSON
// does not name, and crafted zips that try to bring in files from outside.
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include "AllocationTracker.h"
#include "Archive/VeradureArchiver.h"
#include "Services/OVBRGFileSystemDelegate.h"
#include "VeradureTestSupport.h"
#include "support/ZipFixture.h"

namespace {

using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;
using ostrel::test::WriteZip;
using ostrel::test::ZipFile;
using ostrel::test::ZipFolder;
using ostrel::test::ZipLink;
using Names = std::map<std::string, std::string>;
using namespace veradure_test;

class VeradureV2ZipTest : public testing::Test {
protected:
    // Imports a zip of veradure.json (when given) and the files.
    Names Import(const std::string& json, const std::vector<ostrel::test::ZipEntry>& files) {
        std::vector<ostrel::test::ZipEntry> entries = files;
        if (!json.empty()) entries.insert(entries.begin(), ZipFile("veradure.json", json));
        WriteZip(dir_.file("old.ostrelzip"), entries);
        EXPECT_TRUE(archiver_.LoadV2Zip(dir_.file("old.ostrelzip")));
        return AttachmentNames(archiver_.CurrentPath());
    }
    static std::string Events(const std::string& events) { return "{\"events\": " + events + "}"; }

    TempDir dir_;
    std::string work_ = Working(dir_);
    VeradureArchiver archiver_{work_};
};

TEST_F(VeradureV2ZipTest, ImportsTheJsonUnchangedAndNamesAttachmentsFromIt) {
    const std::string json = Events(R"([{"image": {"guid": "5F0C", "title": "Harbour"}},
                                        {"attachments": [{"guid": "77AA", "filename": "minutes.doc"}]}])");
    ASSERT_TRUE(archiver_.UpdateVeradureJson("{\"earlier\": true}"));
    const std::string before = archiver_.CurrentPath();
    Names names = Import(json, {ZipFile("5F0C.png", "png"), ZipFile("77AA.doc", "doc"),
                                ZipFile("report.pdf", "pdf"), ZipFile("archive.tar.gz", "tgz")});

    EXPECT_EQ(names, (Names{{"5F0C", "Harbour"}, {"77AA", "minutes.doc"}, {"report", "report.pdf"},
                            {"archive.tar", "archive.tar.gz"}}));
    EXPECT_EQ(Member(archiver_.CurrentPath(), "attachments", "5F0C"), "png");
    EXPECT_EQ(archiver_.ReadVeradureJson(), json);
    // A new document in the former spare; the unpacked folder is gone.
    EXPECT_NE(archiver_.CurrentPath(), before);
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
        EXPECT_FALSE(entry.is_directory()) << entry.path();
    }
}

TEST_F(VeradureV2ZipTest, NamesFallBackFromTitleToFilenameToTheGuid) {
    const struct {
        const char* events;
        std::string name;
    } cases[] = {
        {R"([{"image": {"guid": "5F0C", "title": "", "filename": "harbour.png"}}])", "harbour.png"},
        {R"([{"image": {"guid": "5F0C"}}])", "5F0C"},
        {R"([{"image": {"guid": "5F0C", "title": "First"}}, {"attachments": [{"guid": "5F0C", "title": "Later"}]}])",
         "Later"},
        // Entries of the wrong types are skipped.
        {R"([{"image": {"guid": "5F0C", "title": 7, "filename": ["x"]}}])", "5F0C"},
        {R"([{"image": "5F0C"}, 3, {"attachments": [null, {"guid": 5}]}])", "5F0C.png"},
        {R"("not a list")", "5F0C.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        EXPECT_EQ(Import(Events(c.events), {ZipFile("5F0C.png", "png")}), (Names{{"5F0C", c.name}}));
    }
    // Unparsable JSON: every file under its own name, and the text still imported.
    EXPECT_EQ(Import("{broken", {ZipFile("5F0C.png", "png")}), (Names{{"5F0C", "5F0C.png"}}));
    EXPECT_EQ(archiver_.ReadVeradureJson(), "{broken");
}

TEST_F(VeradureV2ZipTest, CraftedZipsBringInNothingFromOutside) {
    WriteWholeFile(dir_.file("id_rsa"), "PRIVATE KEY");
    std::filesystem::create_directory(dir_.file("outside"));
    Names names = Import(Events("[]"), {ZipLink("key.pem", dir_.file("id_rsa")), ZipLink("dir", dir_.file("outside")),
                                        ZipFile("dir/planted", "p"), ZipFile("../escaped.txt", "e"),
                                        ZipFile(dir_.file("absolute.txt"), "a"), ZipFolder("sub/"),
                                        ZipFile("sub/inner.txt", "inner"), ZipFile("ok.txt", "ok")});
    EXPECT_EQ(names, (Names{{"ok", "ok.txt"}}));
    for (const auto& row : IndexedArchiver::ListFiles(archiver_.CurrentPath())) {
        EXPECT_NE(Member(archiver_.CurrentPath(), row.blockName, row.fileIdentifier), "PRIVATE KEY");
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.file("escaped.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("absolute.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.file("outside")));
}

// An unzip that did make links (another platform's, say) must still not
// bring the files they point at into the document.
class LinkingUnzip : public OVBRGFileSystemDelegate {
public:
    explicit LinkingUnzip(std::string target) : target_(std::move(target)) {}
    bool unzipFile(const std::string&, const std::string& destination) override {
        WriteWholeFile(destination + "/veradure.json", "{}");
        return ::symlink(target_.c_str(), (destination + "/key.pem").c_str()) == 0;
    }

private:
    std::string target_;
};

TEST_F(VeradureV2ZipTest, TheImportTakesRegularFilesOnly) {
    WriteWholeFile(dir_.file("id_rsa"), "PRIVATE KEY");
    LinkingUnzip linking(dir_.file("id_rsa"));
    OVFileSystemDelegate* previous = gFileSystemDelegate;
    gFileSystemDelegate = &linking;
    const bool imported = archiver_.LoadV2Zip(dir_.file("any.ostrelzip"));
    gFileSystemDelegate = previous;
    ASSERT_TRUE(imported);
    EXPECT_EQ(archiver_.ReadVeradureJson(), "{}");
    EXPECT_TRUE(AttachmentNames(archiver_.CurrentPath()).empty());
}

TEST_F(VeradureV2ZipTest, AFileThatIsNoZipBecomesAnEmptyDocument) {
    ASSERT_TRUE(archiver_.UpdateVeradureJson("{\"earlier\": true}"));
    WriteWholeFile(dir_.file("plain.ostrelzip"), "this is not a zip");
    EXPECT_TRUE(archiver_.LoadV2Zip(dir_.file("plain.ostrelzip")));
    EXPECT_EQ(archiver_.ReadVeradureJson(), "");
    EXPECT_TRUE(AttachmentNames(archiver_.CurrentPath()).empty());

    // Without veradure.json the attachments still come in.
    EXPECT_EQ(Import("", {ZipFile("A.txt", "a")}), (Names{{"A", "A.txt"}}));
    EXPECT_EQ(archiver_.ReadVeradureJson(), "");
}

// An attachment whose stored bytes fail the zip's check is left out and the
// rest imported, also when the import streams the entries.
TEST_F(VeradureV2ZipTest, ADamagedEntryIsLeftOutAndTheRestImported) {
    WriteZip(dir_.file("old.ostrelzip"), {ZipFile("veradure.json", "{}"), ZipFile("A1.txt", "first attachment"),
                                          ZipFile("B2.txt", "second attachment")});
    std::string zip = ostrel::test::ReadWholeFile(dir_.file("old.ostrelzip"));
    zip[zip.find("second attachment")] = 'S';
    WriteWholeFile(dir_.file("old.ostrelzip"), zip);
    ASSERT_TRUE(archiver_.LoadV2Zip(dir_.file("old.ostrelzip")));
    EXPECT_EQ(AttachmentNames(archiver_.CurrentPath()), (Names{{"A1", "A1.txt"}}));
    EXPECT_EQ(archiver_.ReadVeradureJson(), "{}");
}

// Crafted zips of a few kilobytes that would write megabytes into the
// document: the import stays within a small multiple of the zip's size.
TEST_F(VeradureV2ZipTest, CraftedZipsCannotBlowUpTheDocument) {
    const std::string record(65536, 'r');
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) names.push_back("name" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin");
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(record.data()), record.size()));
    WriteWholeFile(dir_.file("names.ostrelzip"), ostrel::test::RawZip({record, 0, 65536, crc}, names));
    ostrel::test::WriteDeflatedZip(dir_.file("bomb.ostrelzip"), "zeros.bin", std::string(8 << 20, '\0'));
    for (const char* zip : {"names.ostrelzip", "bomb.ostrelzip"}) {
        SCOPED_TRACE(zip);
        ASSERT_TRUE(archiver_.LoadV2Zip(dir_.file(zip)));
        EXPECT_LE(std::filesystem::file_size(archiver_.CurrentPath()), 2 * std::filesystem::file_size(dir_.file(zip)) + 4096);
    }
    EXPECT_EQ(AttachmentNames(archiver_.CurrentPath()), Names{});
}

// An old JSON that says it is larger than the import reads into memory is
// refused unread.
TEST_F(VeradureV2ZipTest, AnOversizedJsonIsNotReadIntoMemory) {
    const std::string stored = archive_test::Pattern(1200000, 's');
    WriteWholeFile(dir_.file("big.ostrelzip"),
                   ostrel::test::RawZip({stored, 8, (1u << 30) + 1000000, 0}, {"veradure.json"}));
    EXPECT_LT(archive_test::LargestAllocation([&] { EXPECT_FALSE(archiver_.LoadV2Zip(dir_.file("big.ostrelzip"))); }),
              size_t{16} << 20);
}

}  // namespace
