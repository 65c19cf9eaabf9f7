// The veradure document archiver: loading into the working folder, the JSON
// and its file version, attachments added, erased, restored and extracted,
// and copy-and-swap that never makes a failed copy current.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Archive/VeradureArchiver.h"
#include "VeradureTestSupport.h"

namespace {

using archive_test::Text;
using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::RunWithFileSizeLimit;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;
using namespace veradure_test;

// Runs the archiver on real files, with a new temporary folder, working folder and archiver for
// each fixture test. A test loads or changes a document, then checks the outcome from two sides:
// through the archiver's own reads, and by opening the file at CurrentPath() with helpers such as
// AttachmentNames, StoredJson and Member. CurrentPath() is also the probe for copy-and-swap: a
// path kept from before a call still matches after an in-place write or a refusal, and differs
// once a copy has become current. The tests under VeradureArchiverStaticTest need no working
// folder and call the static functions alone.
class VeradureArchiverTest : public testing::Test {
protected:
    // Returns the path rather than nothing, because AddAttachment takes its source as a path and
    // the call can then be written inline.
    std::string Source(const std::string& name, const std::string& bytes) {
        WriteWholeFile(dir_.file(name), bytes);
        return dir_.file(name);
    }
    // The files of the working folder.
    size_t WorkingEntries() const {
        // Counts the direct entries of any kind, without descending into folders, so a temporary
        // file left behind by a save would raise the number.
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(work_)) ++count;
        return count;
    }

    // The order of these three members matters: work_ is derived from dir_ and archiver_ is opened
    // on work_. Destruction runs backwards, so the archiver goes before the folder it works in.
    TempDir dir_;
    std::string work_ = Working(dir_);
    VeradureArchiver archiver_{work_};
};

TEST_F(VeradureArchiverTest, StartsWithTwoEmptyArchivesInTheWorkingFolder) {
    // The order of these three checks counts. Before any JSON has been read the version is 1;
    // reading the empty JSON sets it to 0, so GetFileVersion depends on what was read or stored
    // last.
    EXPECT_EQ(archiver_.GetFileVersion(), 1);
    EXPECT_EQ(archiver_.ReadVeradureJson(), "");
    EXPECT_EQ(archiver_.GetFileVersion(), 0);
    // An unknown id reads as empty data, not as an error.
    EXPECT_EQ(archiver_.ReadAttachment("A1").Size(), 0u);
    EXPECT_EQ(std::filesystem::path(archiver_.CurrentPath()).parent_path(), work_);
    EXPECT_TRUE(VeradureArchiver::IsVeradureArchive(archiver_.CurrentPath()));
    // Pins the exact size of an archive whose blocks are empty; a change in how the archive is
    // laid out shows up here first.
    EXPECT_EQ(ReadWholeFile(archiver_.CurrentPath()).size(), 240u);
    EXPECT_EQ(WorkingEntries(), 2u);
    EXPECT_EQ(archiver_.EmbeddedPathForAttachment("A1"), "ostrelEmbedded://attachments/A1");
}

TEST_F(VeradureArchiverTest, FileVersionComesFromTheTopLevelMember) {
    // Fractions are cut toward zero (12.9 gives 12, -3.7 gives -3) and booleans count as 1 or 0.
    // Strings, arrays, null and a member that is not at the top level give 0. So do numbers beyond
    // a signed 64-bit integer: 18446744073709551615 is 2^64 - 1, about twice the largest value
    // that fits. A comment ahead of the JSON is accepted.
    const struct {
        std::string json;
        std::int64_t version;
    } cases[] = {
        {R"({"fileVersion": 12})", 12},
        {R"({"fileVersion": 12.9})", 12},
        {R"({"fileVersion": -3.7})", -3},
        {R"({"fileVersion": true})", 1},
        {R"({"fileVersion": false})", 0},
        {R"({"other": 3})", 0},
        {R"({"fileVersion": null})", 0},
        {R"({"fileVersion": "12"})", 0},
        {R"({"fileVersion": [12]})", 0},
        {R"({"fileVersion": 1e30})", 0},
        {R"({"fileVersion": 18446744073709551615})", 0},
        {R"([{"fileVersion": 12}])", 0},
        {"/* older */ {\"fileVersion\": 9}", 9},
        {"not json at all", 0},
    };
    // One archiver serves all the cases, so a version left over from the case before would be
    // noticed: the text that is not JSON must give 0 although the case ahead of it set 9.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_TRUE(archiver_.UpdateVeradureJson(c.json));
        // Checked once after the update and again after the read, since both calls set the version
        // and must agree.
        EXPECT_EQ(archiver_.GetFileVersion(), c.version);
        // Stored as given, JSON or not.
        EXPECT_EQ(archiver_.ReadVeradureJson(), c.json);
        EXPECT_EQ(archiver_.GetFileVersion(), c.version);
    }
}

TEST_F(VeradureArchiverTest, LoadsADocumentAsACopyThatSavesNeverTouch) {
    const std::string document = dir_.file("user.ostrel");
    WriteDocument(document, {{"A1", "photo.png", "png bytes"}}, R"({"fileVersion": 7})");
    const std::string original = ReadWholeFile(document);
    // Opened through a link: the working copy must still be a copy.
    ASSERT_EQ(symlink(document.c_str(), dir_.file("link.ostrel").c_str()), 0);

    // Starts as the opposite of the expected answer, so the check below proves that the call wrote
    // it.
    bool isVersion2 = true;
    ASSERT_TRUE(archiver_.LoadUnknownFile(dir_.file("link.ostrel"), isVersion2));
    EXPECT_FALSE(isVersion2);
    EXPECT_EQ(archiver_.ReadVeradureJson(), R"({"fileVersion": 7})");
    EXPECT_EQ(archiver_.GetFileVersion(), 7);
    EXPECT_EQ(Text(archiver_.ReadAttachment("A1")), "png bytes");

    // lstat does not follow links. With stat, a working file that was itself a link to the
    // document would also pass as a regular file.
    struct stat status {};
    ASSERT_EQ(lstat(archiver_.CurrentPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // One large JSON write and one attachment are saved before the user's document is compared
    // byte for byte; a working file that shared its content with the document would have changed
    // it by then.
    ASSERT_TRUE(archiver_.UpdateVeradureJson(std::string(700000, ' ') + R"({"fileVersion": 8})"));
    ASSERT_TRUE(archiver_.AddAttachment("B2", "notes.txt", Source("notes.txt", "notes")));
    EXPECT_EQ(ReadWholeFile(document), original);
    EXPECT_EQ(AttachmentNames(archiver_.CurrentPath()),
              (std::map<std::string, std::string>{{"A1", "photo.png"}, {"B2", "notes.txt"}}));
}

TEST_F(VeradureArchiverTest, AFailedLoadKeepsTheDocumentThatWasOpen) {
    ASSERT_TRUE(archiver_.UpdateVeradureJson("{\"kept\": true}"));
    // A path that does not exist and a path that is a folder fail alike, and neither may disturb
    // the JSON stored above.
    EXPECT_FALSE(archiver_.LoadArchive(dir_.file("missing.ostrel")));
    EXPECT_FALSE(archiver_.LoadArchive(dir_.path()));
    EXPECT_EQ(archiver_.ReadVeradureJson(), "{\"kept\": true}");
}

// A pipe (whose open would wait for a writer), a link to a device that never
// ends and a folder are no documents: every way in answers at once, and no
// veradure comes of them.
TEST_F(VeradureArchiverTest, APipeADeviceOrAFolderIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(dir_.file("pipe.ostrel").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir_.file("pipe.ostrelzip").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir_.file("zero.ostrel").c_str()), 0);
    ASSERT_EQ(::mkdir(dir_.file("folder.ostrel").c_str(), 0700), 0);
    using Load = std::function<bool(VeradureArchiver&, const std::string&)>;
    // LoadUnknownFile and LoadV2Zip may return true for a file they cannot read, having made an
    // empty document of it. For these two the answer is therefore true only if some JSON came out
    // as well.
    const std::pair<const char*, Load> loads[] = {
        {"LoadUnknownFile",
         [](VeradureArchiver& archiver, const std::string& path) {
             bool isVersion2 = false;
             return archiver.LoadUnknownFile(path, isVersion2) && !archiver.ReadVeradureJson().empty();
         }},
        {"LoadArchive", [](VeradureArchiver& archiver, const std::string& path) { return archiver.LoadArchive(path); }},
        {"LoadV2Zip",
         [](VeradureArchiver& archiver, const std::string& path) {
             return archiver.LoadV2Zip(path) && !archiver.ReadVeradureJson().empty();
         }},
        {"IsVeradureArchive",
         [](VeradureArchiver&, const std::string& path) { return VeradureArchiver::IsVeradureArchive(path); }},
    };
    for (const char* name : {"pipe.ostrel", "pipe.ostrelzip", "zero.ostrel", "folder.ostrel"}) {
        for (const auto& [what, load] : loads) {
            SCOPED_TRACE(std::string(what) + " of " + name);
            // Each attempt runs in a child process under a five second alarm, so an open that
            // blocks ends that child instead of hanging the whole run. `load = load` makes a copy
            // with a name of its own, because C++17 does not let a lambda capture a structured
            // binding directly.
            const ostrel::test::ChildOutcome outcome =
                ostrel::test::RunWithAlarm(5, [&, load = load] { return load(archiver_, dir_.file(name)); });
            EXPECT_TRUE(outcome.exited) << "still waiting after 5 s";
            EXPECT_FALSE(outcome.answer);
        }
    }
}

TEST_F(VeradureArchiverTest, AnArchiveWithoutBothBlocksGoesToTheZipImport) {
    // Stored first so that the empty JSON at the end proves the earlier document was replaced, not
    // just that nothing was ever there.
    ASSERT_TRUE(archiver_.UpdateVeradureJson("{\"earlier\": 1}"));
    const std::string onlyVeradure = dir_.file("partial.ostrel");
    // A well-formed archive that has the veradure block but no attachments block.
    WriteWholeFile(onlyVeradure, fixture::Build({{"veradure", {{"veradure3.json", "", "{}"}}}}).bytes);
    bool isVersion2 = false;
    // Not a zip either: the import makes an empty document.
    EXPECT_TRUE(archiver_.LoadUnknownFile(onlyVeradure, isVersion2));
    EXPECT_TRUE(isVersion2);
    EXPECT_EQ(archiver_.ReadVeradureJson(), "");
}

TEST_F(VeradureArchiverTest, JsonGoesInPlaceWhenTheEngineAdmitsItElseByCopyAndSwap) {
    // The path held here tells the two ways of saving apart: it stays the same after a write in
    // place and changes after a copy.
    const std::string first = archiver_.CurrentPath();
    // The JSON block is last and empty: in place.
    ASSERT_TRUE(archiver_.UpdateVeradureJson(std::string(600000, 'a')));
    EXPECT_EQ(archiver_.CurrentPath(), first);
    // Within the slack of the old region: in place again.
    ASSERT_TRUE(archiver_.UpdateVeradureJson(std::string(500000, 'b')));
    EXPECT_EQ(archiver_.CurrentPath(), first);
    // Below four fifths of it: a copy to the spare path, which becomes current.
    ASSERT_TRUE(archiver_.UpdateVeradureJson(std::string(300000, 'c')));
    EXPECT_NE(archiver_.CurrentPath(), first);
    EXPECT_EQ(archiver_.ReadVeradureJson(), std::string(300000, 'c'));
    // The two files from the start plus the copy: the former current file stays on disk as the
    // next spare.
    EXPECT_EQ(WorkingEntries(), 3u);
}

TEST_F(VeradureArchiverTest, AFailedCopyLeavesThePreviousArchiveCurrent) {
    // This add goes by copy, so it moves the archive to a second path and leaves the first file
    // behind, still empty. That file is the spare looked for below.
    ASSERT_TRUE(archiver_.AddAttachment("A1", "a.txt", Source("a.txt", "alpha")));
    ASSERT_TRUE(archiver_.UpdateVeradureJson("{\"fileVersion\": 3}"));
    const std::string current = archiver_.CurrentPath();
    // The spare is the former current; make it a folder that no copy can replace.
    std::string spare;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
        std::string path = entry.path().string();
        // No call reports the spare's path, so it is recognised by content: not the current file,
        // yet a veradure archive with no attachments and no JSON.
        if (path != current && AttachmentNames(path).empty() && VeradureArchiver::IsVeradureArchive(path) &&
            StoredJson(path).empty()) {
            spare = path;
        }
    }
    ASSERT_FALSE(spare.empty());
    ASSERT_TRUE(std::filesystem::remove(spare));
    ASSERT_TRUE(std::filesystem::create_directory(spare));
    // The entry inside matters: an empty folder could be removed to make way for the copy, one
    // with content cannot be removed by a plain remove or rename.
    std::filesystem::create_directory(spare + "/keep");

    EXPECT_FALSE(archiver_.AddAttachment("B2", "b.txt", Source("b.txt", "beta")));
    // The JSON in place is 18 bytes long, so 100 bytes do not fit its region and this update needs
    // the copy too.
    EXPECT_FALSE(archiver_.UpdateVeradureJson(std::string(100, 'x')));
    EXPECT_FALSE(archiver_.EraseAttachment("A1"));
    // False can also mean that the list changed nothing, as a later test shows. Here A1 would have
    // to go, and its presence in the last check shows that the change was refused.
    EXPECT_FALSE(archiver_.UpdateWithAttachmentList({}));
    EXPECT_EQ(archiver_.CurrentPath(), current);
    EXPECT_EQ(archiver_.ReadVeradureJson(), "{\"fileVersion\": 3}");
    EXPECT_EQ(AttachmentNames(current), (std::map<std::string, std::string>{{"A1", "a.txt"}}));
}

TEST_F(VeradureArchiverTest, AFullDiskDuringASaveLeavesThePreviousJsonCurrent) {
    const std::string old = "{\"fileVersion\": 3, \"pad\": \"" + std::string(600000, 'o') + "\"}";
    ASSERT_TRUE(archiver_.UpdateVeradureJson(old));
    const std::string current = archiver_.CurrentPath();
    // The limit is taken from the archive as it stands. The 1,000 bytes on top leave the existing
    // file within bounds, while 2,000,000 bytes of JSON exceed it whichever way they are written.
    const std::uint64_t size = std::filesystem::file_size(current);
    // In a child whose files cannot grow past the archive's size: the larger
    // JSON can go neither in place nor by copy.
    const auto outcome = RunWithFileSizeLimit(size + 1000, [&] {
        // The child can hand back only one yes or no, so the reported failure and the kept state
        // are joined into a single answer. Path, JSON and version are checked there because the
        // child's archiver object is a copy that the parent never sees.
        const bool reported = !archiver_.UpdateVeradureJson(std::string(2000000, 'n'));
        const bool kept = archiver_.CurrentPath() == current && archiver_.ReadVeradureJson() == old &&
                          archiver_.GetFileVersion() == 3;
        return reported && kept;
    });
    ASSERT_TRUE(outcome.exited);
    EXPECT_TRUE(outcome.answer);
    // The parent's archiver took no part in the failed save but reads the same file, so this
    // checks what the child left on disk.
    EXPECT_EQ(archiver_.ReadVeradureJson(), old);
    EXPECT_TRUE(VeradureArchiver::IsVeradureArchive(current));
}

TEST_F(VeradureArchiverTest, AddsAttachmentsByCopyAndReportsUnreadableSources) {
    const std::string before = archiver_.CurrentPath();
    ASSERT_TRUE(archiver_.AddAttachment("A1", "first.txt", Source("1.txt", "one")));
    EXPECT_NE(archiver_.CurrentPath(), before);
    ASSERT_TRUE(archiver_.AddAttachment("A1", "second.txt", Source("2.txt", "two")));
    // Saves alternate between two paths: the first add went to the other one, the second comes
    // back to where it started.
    EXPECT_EQ(archiver_.CurrentPath(), before);
    EXPECT_EQ(Text(archiver_.ReadAttachment("A1")), "two");
    // Adding under an id already in use replaces both the bytes and the display name.
    EXPECT_EQ(AttachmentNames(archiver_.CurrentPath()), (std::map<std::string, std::string>{{"A1", "second.txt"}}));

    const std::string current = archiver_.CurrentPath();
    // A missing source and a folder as source both fail before any swap, so the path stays the
    // same.
    EXPECT_FALSE(archiver_.AddAttachment("B2", "gone.txt", dir_.file("missing.txt")));
    EXPECT_FALSE(archiver_.AddAttachment("B2", "folder", dir_.path()));
    EXPECT_EQ(archiver_.CurrentPath(), current);
}

TEST_F(VeradureArchiverTest, KeepsExactlyTheListedAttachmentsAndBringsDroppedOnesBack) {
    const std::string document = dir_.file("doc.ostrel");
    WriteDocument(document, {{"A", "a.png", "alpha"}, {"B", "b.pdf", "bravo"}, {"C", "c.txt", "charlie"}}, "{}");
    ASSERT_TRUE(archiver_.LoadArchive(document));

    // "X" belongs to no attachment, current or erased; it is passed over and does not make the
    // call fail.
    EXPECT_TRUE(archiver_.UpdateWithAttachmentList({"A", "C", "X"}));
    EXPECT_EQ(AttachmentNames(archiver_.CurrentPath()),
              (std::map<std::string, std::string>{{"A", "a.png"}, {"C", "c.txt"}}));
    // Still readable, from the erased attachments.
    EXPECT_EQ(Text(archiver_.ReadAttachment("B")), "bravo");
    const std::string current = archiver_.CurrentPath();
    // The same ids in another order ask for no change. The call then returns false and makes no
    // copy, so false does not by itself mean an error.
    EXPECT_FALSE(archiver_.UpdateWithAttachmentList({"C", "A"}));
    EXPECT_EQ(archiver_.CurrentPath(), current);

    // B comes back from the erased attachments with its display name. It is listed twice but must
    // be stored once.
    EXPECT_TRUE(archiver_.UpdateWithAttachmentList({"A", "B", "B", "C"}));
    EXPECT_EQ(AttachmentNames(archiver_.CurrentPath()),
              (std::map<std::string, std::string>{{"A", "a.png"}, {"B", "b.pdf"}, {"C", "c.txt"}}));
    // Counts the stored entries themselves, since a map keyed by id would hide a second B.
    EXPECT_EQ(IndexedArchiver::ListFilesInBlocks(archiver_.CurrentPath(), "attachments").size(), 3u);
    EXPECT_EQ(Text(archiver_.ReadAttachment("B")), "bravo");

    EXPECT_TRUE(archiver_.UpdateWithAttachmentList({}));
    EXPECT_TRUE(AttachmentNames(archiver_.CurrentPath()).empty());
    // Each of these changes rewrites the archive by copy, and the JSON has to be carried along
    // each time.
    EXPECT_EQ(StoredJson(archiver_.CurrentPath()), "{}");
    for (const char* id : {"A", "B", "C"}) EXPECT_FALSE(Text(archiver_.ReadAttachment(id)).empty()) << id;
}

TEST_F(VeradureArchiverTest, MovingAttachmentsKeepsEachMembersStorageMethod) {
    const std::string plain = "compressible text, compressible text, compressible text";
    const std::string zlib = archive_test::Zlib(plain);
    // Z holds zlib bytes under method 3 together with its decoded size; R carries 7 and must read
    // back exactly as stored. The different methods show whether a move keeps the number or writes
    // one of its own.
    fixture::Block attachments{"attachments",
                               {{"Z", "z.txt", zlib, 3, plain.size()}, {"R", "r.bin", "raw bytes", 7}}};
    fixture::Block veradure{"veradure", {{"veradure3.json", "", "{}"}}};
    WriteWholeFile(dir_.file("doc.ostrel"), fixture::Build({attachments, veradure}).bytes);
    ASSERT_TRUE(archiver_.LoadArchive(dir_.file("doc.ostrel")));
    ASSERT_EQ(Text(archiver_.ReadAttachment("Z")), plain);

    ASSERT_TRUE(archiver_.UpdateWithAttachmentList({}));
    EXPECT_EQ(Text(archiver_.ReadAttachment("Z")), plain);
    EXPECT_EQ(Text(archiver_.ReadAttachment("R")), "raw bytes");
    ASSERT_TRUE(archiver_.UpdateWithAttachmentList({"Z", "R"}));
    EXPECT_EQ(Member(archiver_.CurrentPath(), "attachments", "Z"), plain);
    EXPECT_EQ(Member(archiver_.CurrentPath(), "attachments", "R"), "raw bytes");
    // Out to the erased archive and back, both still stored as they came.
    const ArchiveFileLocation z = StoredForm(archiver_.CurrentPath(), "attachments", "Z");
    EXPECT_EQ(z.method, 3u);
    // Comparing with the size of the original zlib data shows that the bytes were moved as they
    // were, neither unpacked nor left without their decoded size of 55.
    EXPECT_EQ(z.storedSize, zlib.size());
    EXPECT_EQ(z.decodedSize, plain.size());
    EXPECT_EQ(StoredForm(archiver_.CurrentPath(), "attachments", "R").method, 7u);

    ASSERT_TRUE(archiver_.EraseAttachment("Z"));
    // Member looks into the current archive alone and finds nothing, while ReadAttachment goes on
    // to the erased attachments.
    EXPECT_EQ(Member(archiver_.CurrentPath(), "attachments", "Z"), "");
    EXPECT_EQ(Text(archiver_.ReadAttachment("Z")), plain);
    // Still four files after several rounds of moves: the copies reuse their paths instead of
    // leaving a file behind for every change.
    EXPECT_EQ(WorkingEntries(), 4u);
}

TEST_F(VeradureArchiverTest, EraseMovesTheAttachmentToTheErasedArchive) {
    ASSERT_TRUE(archiver_.AddAttachment("A1", "a.txt", Source("a.txt", "alpha")));
    ASSERT_TRUE(archiver_.EraseAttachment("A1"));
    EXPECT_TRUE(AttachmentNames(archiver_.CurrentPath()).empty());
    EXPECT_EQ(Text(archiver_.ReadAttachment("A1")), "alpha");
    ASSERT_TRUE(archiver_.UpdateWithAttachmentList({"A1"}));
    EXPECT_EQ(AttachmentNames(archiver_.CurrentPath()), (std::map<std::string, std::string>{{"A1", "a.txt"}}));
    // Erasing an id that was never there counts as success, as the attachment is absent afterwards
    // either way.
    EXPECT_TRUE(archiver_.EraseAttachment("never-added"));
}

TEST_F(VeradureArchiverTest, ExtractsToTheCacheFolderOnceAndUnderSafeNamesOnly) {
    const std::string document = dir_.file("doc.ostrel");
    // Each entry is id, display name and bytes. The id becomes a folder in the cache and the
    // display name a file in it, so both can carry path parts.
    WriteDocument(document,
                  {{"A1", "report.pdf", "pdf"}, {"B2", "../../escape.sh", "evil"}, {"C3", "..", "dots"},
                   {"../D4", "d.txt", "up"}},
                  "{}");
    ASSERT_TRUE(archiver_.LoadArchive(document));
    const std::string cache = dir_.file("cache");
    ASSERT_EQ(mkdir(cache.c_str(), 0755), 0);

    const std::string path = archiver_.ExtractAttachmentToCacheFolder("A1", cache);
    EXPECT_EQ(path, cache + "/A1/report.pdf");
    EXPECT_EQ(ReadWholeFile(path), "pdf");
    // Changes the extracted file as a user's editor might. The second call must return the same
    // path without writing the file again, or the edit would be lost.
    WriteWholeFile(path, "opened and changed");
    EXPECT_EQ(archiver_.ExtractAttachmentToCacheFolder("A1", cache), path);
    EXPECT_EQ(ReadWholeFile(path), "opened and changed");

    // A display name is made usable: each slash becomes an underscore, and a name that is only
    // ".." is replaced by "attachment". An id is not rewritten; one that holds a path is refused
    // with an empty result, as is an unknown one.
    EXPECT_EQ(archiver_.ExtractAttachmentToCacheFolder("B2", cache), cache + "/B2/.._.._escape.sh");
    EXPECT_EQ(archiver_.ExtractAttachmentToCacheFolder("C3", cache), cache + "/C3/attachment");
    EXPECT_EQ(archiver_.ExtractAttachmentToCacheFolder("../D4", cache), "");
    EXPECT_EQ(archiver_.ExtractAttachmentToCacheFolder("missing", cache), "");
    // These are the places the raw names would lead to: cache/B2/../../escape.sh and cache/../D4
    // both resolve to the folder above the cache.
    EXPECT_FALSE(FileExists(dir_.file("escape.sh")));
    EXPECT_FALSE(FileExists(dir_.file("D4")));
}

// Links planted in the cache, for the folder of an attachment or for its
// file: the attachment is extracted into a folder and file of its own, and
// nothing behind the links is handed out or written.
TEST_F(VeradureArchiverTest, LinksPlantedInTheCacheAreNeitherFollowedNorHandedOut) {
    const std::string document = dir_.file("doc.ostrel");
    WriteDocument(document, {{"A1", "report.pdf", "pdf"}, {"B2", "notes.txt", "notes"}}, "{}");
    ASSERT_TRUE(archiver_.LoadArchive(document));
    const std::string cache = dir_.file("cache");
    const std::string outside = dir_.file("outside");
    ASSERT_EQ(mkdir(cache.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    WriteWholeFile(dir_.file("secret"), "secret");
    ASSERT_EQ(symlink(outside.c_str(), (cache + "/A1").c_str()), 0);
    // A1 has its whole folder replaced by a link; B2 has a real folder in which only the file is a
    // link. The two cases need separate checks in the extraction.
    ASSERT_EQ(mkdir((cache + "/B2").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir_.file("secret").c_str(), (cache + "/B2/notes.txt").c_str()), 0);

    // Reads through the returned path and does not compare the path itself, because the file may
    // have to go somewhere other than cache/A1/report.pdf.
    EXPECT_EQ(ReadWholeFile(archiver_.ExtractAttachmentToCacheFolder("A1", cache)), "pdf");
    EXPECT_EQ(ReadWholeFile(archiver_.ExtractAttachmentToCacheFolder("B2", cache)), "notes");
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_EQ(ReadWholeFile(dir_.file("secret")), "secret");
}

TEST_F(VeradureArchiverTest, ExtractsEveryAttachmentUnderItsDisplayName) {
    ASSERT_TRUE(archiver_.AddAttachment("A1", "a.txt", Source("a.txt", "alpha")));
    ASSERT_TRUE(archiver_.AddAttachment("B2", "b.txt", Source("b.txt", "bravo")));
    const std::string out = dir_.file("export");
    // The target folder does not exist yet; the call creates it. Each attachment gets a folder
    // named by its id, so equal display names cannot overwrite each other.
    ASSERT_TRUE(archiver_.ExtractAttachmentsToFolder(out));
    EXPECT_EQ(ReadWholeFile(out + "/A1/a.txt"), "alpha");
    EXPECT_EQ(ReadWholeFile(out + "/B2/b.txt"), "bravo");
    EXPECT_TRUE(archiver_.ExtractAttachment("A1", dir_.file("single")));
    EXPECT_EQ(ReadWholeFile(dir_.file("single")), "alpha");
    // A failed extraction must not leave an empty file at the target.
    EXPECT_FALSE(archiver_.ExtractAttachment("missing", dir_.file("none")));
    EXPECT_FALSE(FileExists(dir_.file("none")));
}

TEST(VeradureArchiverStaticTest, ExtractsAndWritesOnlyVeradureDocuments) {
    TempDir dir;
    WriteDocument(dir.file("doc.ostrel"), {{"A1", "a.txt", "alpha"}}, "{\"fileVersion\": 2}");
    // A valid indexed archive, but with a block of another name, so the refusals below rest on the
    // blocks and not on a broken file.
    WriteWholeFile(dir.file("webapp.idxar"), fixture::Build({{"webapp", {{"index.html", "", "<html>"}}}}).bytes);

    EXPECT_TRUE(VeradureArchiver::IsVeradureArchive(dir.file("doc.ostrel")));
    EXPECT_FALSE(VeradureArchiver::IsVeradureArchive(dir.file("webapp.idxar")));
    EXPECT_FALSE(VeradureArchiver::ExtractArchive(dir.file("webapp.idxar"), dir.file("web")));
    // The refusal comes before the target folder is made.
    EXPECT_FALSE(FileExists(dir.file("web")));

    // Out to a folder and back into a new archive: id, display name, bytes and JSON must all
    // survive the round trip.
    ASSERT_TRUE(VeradureArchiver::ExtractArchive(dir.file("doc.ostrel"), dir.file("folder")));
    ASSERT_TRUE(VeradureArchiver::WriteArchive(dir.file("folder"), dir.file("again.ostrel")));
    EXPECT_EQ(AttachmentNames(dir.file("again.ostrel")), (std::map<std::string, std::string>{{"A1", "a.txt"}}));
    EXPECT_EQ(Member(dir.file("again.ostrel"), "attachments", "A1"), "alpha");
    EXPECT_EQ(StoredJson(dir.file("again.ostrel")), "{\"fileVersion\": 2}");
}

TEST(VeradureArchiverStaticTest, FindsTheLinksThatLeadOutOfTheDocument) {
    const struct {
        const char* json;
        std::vector<std::string> links;
    } cases[] = {
        {R"({"events": [{"links": [{"absolutePath": "/a"}, {"other": 1}]}, {"links": [{"absolutePath": "/b"}]}]})",
         {"/a", "", "/b"}},
        {R"({"data": {"attachments": {"byId": {
              "z": {"path": "local:///z.pdf"}, "a": {"path": "RELATIVE://Zm9v"},
              "m": {"path": "ostrelEmbedded://attachments/m"}, "n": {"path": 5}, "o": "text"}}},
            "sync": {"settings": {}, "enabled": true, "app": "Scrivener 3", "path": "/p/x.scriv"}})",
         {"RELATIVE://Zm9v", "local:///z.pdf", "local:///p/x.scriv"}},
        {R"({"sync": {"enabled": true, "app": "Scrivener 3", "path": "/p/x.scriv"}})", {}},
        {R"({"sync": {"settings": 1, "enabled": false, "app": "scrivener", "path": "/p"}})", {}},
        {R"({"sync": {"settings": 1, "enabled": true, "app": "Ulysses", "path": "/p"}})", {}},
        {R"({"sync": {"settings": 1, "enabled": true, "app": ["Scrivener"], "path": "/p"}})", {}},
        {R"({"events": 3, "data": {"attachments": {"byId": {"a": {"path": "local:///a"}}}}})", {}},
        {R"([1, 2])", {}},
        {"{broken", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Compares whole lists, so order, empty strings and extra links all count.
        EXPECT_EQ(VeradureArchiver::LinksForSandboxFromJson(c.json), c.links);
    }
}

}  // namespace
