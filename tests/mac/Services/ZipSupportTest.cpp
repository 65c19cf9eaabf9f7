// Zip and unzip of the file-system service. Archives are written and read
// here with minizip's own calls, so the tests never check the service with
// itself.
#include <cstdint>
#include <filesystem>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "Services/OVBRGFileSystemDelegate.h"
#include "support/TestSupport.h"
#include "support/ZipFixture.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;
using ostrel::test::WriteZip;
using ostrel::test::ZipEntry;
using ostrel::test::ZipFile;
using ostrel::test::ZipFolder;
using ostrel::test::ZipLink;

// What ReadZip keeps of one entry. The upper 16 bits of externalAttributes hold the Unix mode, the
// lower ones the DOS attributes.
struct ReadEntry {
    std::string data;
    uLong externalAttributes = 0;
};

// Every entry of a zip by name, read with minizip.
std::map<std::string, ReadEntry> ReadZip(const std::string& path) {
    std::map<std::string, ReadEntry> entries;
    unzFile zip = unzOpen64(path.c_str());
    // A zip that cannot be opened answers an empty map, so a test comparing names or counts fails
    // there instead of crashing.
    if (zip == nullptr) return entries;
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // A name that occurs twice would share one map entry: its data would be joined and the
        // attributes of the later one kept. The tests therefore compare the data as well as the
        // names.
        ReadEntry& entry = entries[name];
        entry.externalAttributes = info.external_fa;
        unzOpenCurrentFile(zip);
        char chunk[4096];
        // minizip answers 0 at the end of an entry and a negative number on an error. Both end the
        // loop, so an unreadable entry shows up as data that is too short.
        for (int read; (read = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0;) entry.data.append(chunk, read);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return entries;
}

// Uses lstat, so a link is reported as a link and not as the file it points at; the check that a
// link was replaced by a regular file depends on this. If the call fails the test is marked failed
// and the mode is 0.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

class ZipSupportTest : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.file(name); }
    std::string Destination() {
        mkdir(Path("out").c_str(), 0755);
        return Path("out");
    }

    TempDir dir_;
    OVBRGFileSystemDelegate fs_;
};

TEST_F(ZipSupportTest, UnzipRecreatesFoldersAndFilesAndOverwritesOnASecondRun) {
    // The last entry is stored with mode 0, which carries no file type either. It must still come
    // out as a plain, readable file.
    WriteZip(Path("a.zip"), {ZipFolder("docs/"), ZipFile("docs/note.txt", "hello"),
                             ZipFile("top.bin", std::string(3, '\0')), ZipFile("deep/er/x.txt", "x", 0)});
    const std::string out = Destination();
    // The old file has 21 bytes and the entry only 3. Writing over it without cutting it off first
    // would leave 18 old bytes at the end and fail the comparison below.
    WriteWholeFile(out + "/top.bin", "an older, longer file");

    ASSERT_TRUE(fs_.unzipFile(Path("a.zip"), out));
    EXPECT_TRUE(S_ISDIR(ModeOf(out + "/docs")));
    EXPECT_EQ(ReadWholeFile(out + "/docs/note.txt"), "hello");
    EXPECT_EQ(ReadWholeFile(out + "/top.bin"), std::string(3, '\0'));
    // Folders that only the entry's path names are made too.
    EXPECT_EQ(ReadWholeFile(out + "/deep/er/x.txt"), "x");

    EXPECT_TRUE(fs_.unzipFile(Path("a.zip"), out));
    EXPECT_EQ(ReadWholeFile(out + "/docs/note.txt"), "hello");
}

TEST_F(ZipSupportTest, UnzipAppliesStoredDatesAndMaskedModes) {
    ZipEntry dated = ZipFile("dated.txt", "d", S_IFREG | 0640);
    // The fields run from seconds to year, and the month counts from 0, so 4 is May. Zip dates
    // keep seconds in steps of two, which is why an even second is used: an odd one could not come
    // back exactly.
    dated.date = tm_zip{10, 8, 7, 6, 4, 2020};  // 2020-05-06 07:08:10 local time
    // The folder "ro/" is stored without write permission and comes before the file inside it.
    // Applying its mode as stored would keep an ordinary user from creating "ro/inside".
    WriteZip(Path("m.zip"), {dated, ZipFile("setuid", "s", S_IFREG | 04755), ZipFile("locked", "l", S_IFREG | 0),
                             ZipFile("sticky", "t", S_IFREG | 01644), ZipFolder("ro/", S_IFDIR | 02500),
                             ZipFile("ro/inside", "i")});
    const std::string out = Destination();
    ASSERT_TRUE(fs_.unzipFile(Path("m.zip"), out));

    struct tm local {};
    // Years count from 1900, so 120 is 2020. The -1 in tm_isdst lets mktime work out whether
    // summer time applied, so the test holds in any time zone.
    local.tm_year = 120;
    local.tm_mon = 4;
    local.tm_mday = 6;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 10;
    local.tm_isdst = -1;
    struct stat status {};
    ASSERT_EQ(stat((out + "/dated.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, mktime(&local));
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // No setuid, setgid or sticky bit; the owner keeps read and write (and
    // may enter and fill a folder).
    EXPECT_EQ(ModeOf(out + "/setuid") & 07777, 0755u);
    EXPECT_EQ(ModeOf(out + "/locked") & 07777, 0600u);
    EXPECT_EQ(ModeOf(out + "/sticky") & 07777, 0644u);
    // The stored mode is cut to its lower nine bits, then the owner's bits are added: 02500
    // becomes 0500, and with 0700 for a folder gives 0700. A file gets 0600 added instead, so a
    // stored 0 ends as 0600.
    EXPECT_EQ(ModeOf(out + "/ro") & 07777, 0700u);
    EXPECT_EQ(ReadWholeFile(out + "/ro/inside"), "i");
}

TEST_F(ZipSupportTest, UnzipRefusesLinksAndNamesThatLeaveTheFolderButExtractsTheRest) {
    WriteWholeFile(Path("secret"), "private key");
    const std::string out = Destination();
    // An absolute path, a climb at the start, a climb hidden behind a folder name, the parent
    // folder itself, and a backslash, which is an ordinary character here but a separator on other
    // systems.
    const std::vector<std::string> refused = {Path("abs.txt"), "../escaped.txt",
                                              "sub/../../escaped2.txt", "..", "a\\b.txt"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        WriteZip(Path("bad.zip"), {ZipFile(name, "evil"), ZipFile("good.txt", "good")});
        // False means that at least one entry was refused, not that nothing was written:
        // "good.txt" follows the bad entry and is still extracted.
        EXPECT_FALSE(fs_.unzipFile(Path("bad.zip"), out));
        EXPECT_EQ(ReadWholeFile(out + "/good.txt"), "good");
    }
    EXPECT_FALSE(FileExists(Path("abs.txt")));
    // The destination is the folder "out" directly below the temporary folder, so a name that
    // climbs one level would land here, beside it.
    EXPECT_FALSE(FileExists(Path("escaped.txt")));
    EXPECT_FALSE(FileExists(Path("escaped2.txt")));
    EXPECT_FALSE(FileExists(out + "/a\\b.txt"));

    // A link entry is never made, whatever it points at.
    WriteZip(Path("link.zip"), {ZipLink("key", Path("secret")), ZipLink("up", ".."), ZipFile("after.txt", "a")});
    EXPECT_FALSE(fs_.unzipFile(Path("link.zip"), out));
    // Both link targets exist, so a link that had been made would be found here even by a check
    // that follows links.
    EXPECT_FALSE(FileExists(out + "/key"));
    EXPECT_FALSE(FileExists(out + "/up"));
    EXPECT_EQ(ReadWholeFile(out + "/after.txt"), "a");
}

TEST_F(ZipSupportTest, UnzipNeverWritesThroughALinkAlreadyInTheDestination) {
    WriteWholeFile(Path("victim"), "untouched");
    mkdir(Path("elsewhere").c_str(), 0755);
    const std::string out = Destination();
    // Two different places for a link: "file" is the last part of an entry's path, "dir" is a
    // folder on the way to one. The first can be replaced, but going through the second would
    // write outside the destination.
    ASSERT_EQ(symlink(Path("victim").c_str(), (out + "/file").c_str()), 0);
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), (out + "/dir").c_str()), 0);

    WriteZip(Path("l.zip"), {ZipFile("file", "replaced"), ZipFile("dir/planted", "p")});
    // The entry "file" is written, as the checks below show, so the failure stands for
    // "dir/planted".
    EXPECT_FALSE(fs_.unzipFile(Path("l.zip"), out));
    EXPECT_EQ(ReadWholeFile(Path("victim")), "untouched");
    // The link itself gave way to the entry's file.
    EXPECT_TRUE(S_ISREG(ModeOf(out + "/file")));
    EXPECT_EQ(ReadWholeFile(out + "/file"), "replaced");
    EXPECT_FALSE(FileExists(Path("elsewhere/planted")));
}

TEST_F(ZipSupportTest, UnzipFailsOnDamagedDataAndOnFilesThatAreNoZip) {
    WriteZip(Path("crc.zip"), {ZipFile("data.txt", "0123456789abcdef")});
    std::string bytes = ReadWholeFile(Path("crc.zip"));
    size_t at = bytes.find("0123456789abcdef");
    // The text can be found only if the entry is stored without compression. The assertion guards
    // the index used in the next step.
    ASSERT_NE(at, std::string::npos);
    // Changing one byte in place keeps all sizes and offsets right, so the zip still opens and
    // only the checksum of the data no longer fits.
    bytes[at + 3] = 'X';
    WriteWholeFile(Path("crc.zip"), bytes);
    const std::string out = Destination();
    EXPECT_FALSE(fs_.unzipFile(Path("crc.zip"), out));
    // The mismatch is known only once all the data has been read, so the damaged file must not be
    // left behind under its final name.
    EXPECT_FALSE(FileExists(out + "/data.txt"));

    WriteWholeFile(Path("plain.txt"), "not a zip at all");
    EXPECT_FALSE(fs_.unzipFile(Path("plain.txt"), out));
    EXPECT_FALSE(fs_.unzipFile(Path("missing.zip"), out));
}

// Crafted zips that would write far more than they hold: an entry that
// expands beyond a thousandfold, and many names over one stored record. They
// are refused before anything of them is written; what expands within
// reason, or is small, is extracted.
TEST_F(ZipSupportTest, UnzipRefusesEntriesThatWouldExpandBeyondReason) {
    using ostrel::test::RawZip;
    // Zeros shrink by about the same factor in both zips, close to the limit of deflate, so it is
    // the size that decides: 8 MiB is refused and 1 MiB is extracted.
    const std::string zeros(8 << 20, '\0');
    ostrel::test::WriteDeflatedZip(Path("bomb.zip"), "zeros.bin", zeros);
    ostrel::test::WriteDeflatedZip(Path("small.zip"), "zeros.bin", std::string(1 << 20, '\0'));
    const std::string record(65536, 'r');
    std::vector<std::string> names;
    // Sixty-four names over one record of 64 KiB would write 4 MiB. The numbers are padded to two
    // digits, name00.bin to name63.bin.
    for (int i = 0; i < 64; ++i) names.push_back("name" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin");
    // The checksum has to be right, or the entries would be refused as damaged and the test would
    // prove nothing about shared data.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(record.data()), record.size()));
    WriteWholeFile(Path("names.zip"), RawZip({record, 0, static_cast<uint32_t>(record.size()), crc}, names));

    struct Case {
        const char* zip;
        bool extracted;
        // What must be in the folder afterwards. For names.zip the first name is still extracted,
        // and those that reuse its data are not.
        std::vector<std::string> written;
    } const cases[] = {
        {"bomb.zip", false, {}},
        {"small.zip", true, {"zeros.bin"}},
        {"names.zip", false, {"name00.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip);
        // A new folder for each case, so the listing shows what this zip alone has written.
        TempDir out;
        EXPECT_EQ(fs_.unzipFile(Path(c.zip), out.path()), c.extracted);
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(out.path())) written.push_back(entry.path().filename());
        // The order of a directory listing is not defined. That does not matter here, because no
        // case expects more than one name.
        EXPECT_EQ(written, c.written);
    }
    TempDir out;
    fs_.unzipFile(Path("names.zip"), out.path());
    EXPECT_EQ(ReadWholeFile(out.file("name00.bin")), record);
}

TEST_F(ZipSupportTest, ZipDirectoryStoresTheContentsUnderRelativeNamesWithoutLinks) {
    mkdir(Path("src").c_str(), 0755);
    // A mode other than the common 0755, so the check on the stored attributes cannot pass with a
    // fixed default.
    mkdir(Path("src/sub").c_str(), 0750);
    WriteWholeFile(Path("src/a.txt"), "alpha");
    WriteWholeFile(Path("src/sub/b.txt"), std::string(200000, 'b'));
    WriteWholeFile(Path("outside"), "secret");
    // The link must be left out without making the call fail, and the text of the file it points
    // at must not get into the zip.
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("src/link").c_str()), 0);

    ASSERT_TRUE(fs_.zipDirectory(Path("src"), Path("src.zip")));
    std::map<std::string, ReadEntry> entries = ReadZip(Path("src.zip"));
    std::set<std::string> names;
    for (const auto& [name, entry] : entries) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "sub/", "sub/b.txt"}));
    EXPECT_EQ(entries["sub/b.txt"].data, std::string(200000, 'b'));
    // The shift brings the Unix mode down from the upper half, and the mask removes the bits that
    // mark it as a folder.
    EXPECT_EQ((entries["sub/"].externalAttributes >> 16) & 07777, 0750u);

    // What the zip holds comes back out whole.
    const std::string out = Destination();
    ASSERT_TRUE(fs_.unzipFile(Path("src.zip"), out));
    EXPECT_EQ(ReadWholeFile(out + "/a.txt"), "alpha");
    EXPECT_EQ(ReadWholeFile(out + "/sub/b.txt"), std::string(200000, 'b'));

    EXPECT_FALSE(fs_.zipDirectory(Path("no-such-folder"), Path("none.zip")));
    EXPECT_FALSE(FileExists(Path("none.zip")));
}

TEST_F(ZipSupportTest, ZipItemsStoresEachItemUnderItsOwnName) {
    mkdir(Path("folder").c_str(), 0755);
    WriteWholeFile(Path("folder/inner.txt"), "inner");
    WriteWholeFile(Path("single.txt"), "single");

    // The folder is given with a slash at its end. Its name must still be "folder", not the empty
    // text after the last slash.
    ASSERT_TRUE(fs_.zipItems({Path("single.txt"), Path("folder/")}, Path("items.zip")));
    std::map<std::string, ReadEntry> entries = ReadZip(Path("items.zip"));
    std::set<std::string> names;
    for (const auto& [name, entry] : entries) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"single.txt", "folder/", "folder/inner.txt"}));
    EXPECT_EQ(entries["folder/inner.txt"].data, "inner");

    // A missing item fails the call and leaves an earlier zip as it was.
    EXPECT_FALSE(fs_.zipItems({Path("single.txt"), Path("missing")}, Path("items.zip")));
    EXPECT_EQ(ReadZip(Path("items.zip")).size(), 3u);
}

}  // namespace
