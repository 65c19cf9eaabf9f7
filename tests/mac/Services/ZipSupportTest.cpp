// Zip and unzip of the file-system service. Archives are written and read
// here with minizip's own calls, so the tests never check the service with
// itself.
#include <cstdint>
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

#include "Services/OVBRGFileSystemDelegate.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

struct Entry {
    std::string name;
    std::string data;
    // Unix mode bits with the type (S_IFREG, S_IFDIR, S_IFLNK); 0 stores no
    // Unix attributes at all.
    std::uint32_t mode = 0;
    tm_zip date{0, 0, 12, 1, 0, 2021};
};

Entry File(std::string name, std::string data, std::uint32_t mode = S_IFREG | 0644) {
    return {std::move(name), std::move(data), mode};
}
Entry Folder(std::string name, std::uint32_t mode = S_IFDIR | 0755) { return {std::move(name), "", mode}; }
Entry Link(std::string name, std::string target) { return {std::move(name), std::move(target), S_IFLNK | 0777}; }

// Stored (method 0) so that a test can damage the data where it lies.
void WriteZip(const std::string& path, const std::vector<Entry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const Entry& entry : entries) {
        zip_fileinfo info{};
        info.tmz_date = entry.date;
        info.external_fa = static_cast<uLong>(entry.mode) << 16;
        uLong madeBy = entry.mode != 0 ? (3u << 8) | 20 : 20;
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

struct ReadEntry {
    std::string data;
    uLong externalAttributes = 0;
};

// Every entry of a zip by name, read with minizip.
std::map<std::string, ReadEntry> ReadZip(const std::string& path) {
    std::map<std::string, ReadEntry> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) return entries;
    for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        ReadEntry& entry = entries[name];
        entry.externalAttributes = info.external_fa;
        unzOpenCurrentFile(zip);
        char chunk[4096];
        for (int read; (read = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0;) entry.data.append(chunk, read);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return entries;
}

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
    WriteZip(Path("a.zip"), {Folder("docs/"), File("docs/note.txt", "hello"), File("top.bin", std::string(3, '\0')),
                             File("deep/er/x.txt", "x", 0)});
    const std::string out = Destination();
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
    Entry dated = File("dated.txt", "d", S_IFREG | 0640);
    dated.date = tm_zip{10, 8, 7, 6, 4, 2020};  // 2020-05-06 07:08:10 local time
    WriteZip(Path("m.zip"), {dated, File("setuid", "s", S_IFREG | 04755), File("locked", "l", S_IFREG | 0),
                             File("sticky", "t", S_IFREG | 01644), Folder("ro/", S_IFDIR | 02500),
                             File("ro/inside", "i")});
    const std::string out = Destination();
    ASSERT_TRUE(fs_.unzipFile(Path("m.zip"), out));

    struct tm local {};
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
    EXPECT_EQ(ModeOf(out + "/ro") & 07777, 0700u);
    EXPECT_EQ(ReadWholeFile(out + "/ro/inside"), "i");
}

TEST_F(ZipSupportTest, UnzipRefusesLinksAndNamesThatLeaveTheFolderButExtractsTheRest) {
    WriteWholeFile(Path("secret"), "private key");
    const std::string out = Destination();
    const std::vector<std::string> refused = {Path("abs.txt"), "../escaped.txt",
                                              "sub/../../escaped2.txt", "..", "a\\b.txt"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        WriteZip(Path("bad.zip"), {File(name, "evil"), File("good.txt", "good")});
        EXPECT_FALSE(fs_.unzipFile(Path("bad.zip"), out));
        EXPECT_EQ(ReadWholeFile(out + "/good.txt"), "good");
    }
    EXPECT_FALSE(FileExists(Path("abs.txt")));
    EXPECT_FALSE(FileExists(Path("escaped.txt")));
    EXPECT_FALSE(FileExists(Path("escaped2.txt")));
    EXPECT_FALSE(FileExists(out + "/a\\b.txt"));

    // A link entry is never made, whatever it points at.
    WriteZip(Path("link.zip"), {Link("key", Path("secret")), Link("up", ".."), File("after.txt", "a")});
    EXPECT_FALSE(fs_.unzipFile(Path("link.zip"), out));
    EXPECT_FALSE(FileExists(out + "/key"));
    EXPECT_FALSE(FileExists(out + "/up"));
    EXPECT_EQ(ReadWholeFile(out + "/after.txt"), "a");
}

TEST_F(ZipSupportTest, UnzipNeverWritesThroughALinkAlreadyInTheDestination) {
    WriteWholeFile(Path("victim"), "untouched");
    mkdir(Path("elsewhere").c_str(), 0755);
    const std::string out = Destination();
    ASSERT_EQ(symlink(Path("victim").c_str(), (out + "/file").c_str()), 0);
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), (out + "/dir").c_str()), 0);

    WriteZip(Path("l.zip"), {File("file", "replaced"), File("dir/planted", "p")});
    EXPECT_FALSE(fs_.unzipFile(Path("l.zip"), out));
    EXPECT_EQ(ReadWholeFile(Path("victim")), "untouched");
    // The link itself gave way to the entry's file.
    EXPECT_TRUE(S_ISREG(ModeOf(out + "/file")));
    EXPECT_EQ(ReadWholeFile(out + "/file"), "replaced");
    EXPECT_FALSE(FileExists(Path("elsewhere/planted")));
}

TEST_F(ZipSupportTest, UnzipFailsOnDamagedDataAndOnFilesThatAreNoZip) {
    WriteZip(Path("crc.zip"), {File("data.txt", "0123456789abcdef")});
    std::string bytes = ReadWholeFile(Path("crc.zip"));
    size_t at = bytes.find("0123456789abcdef");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 3] = 'X';
    WriteWholeFile(Path("crc.zip"), bytes);
    const std::string out = Destination();
    EXPECT_FALSE(fs_.unzipFile(Path("crc.zip"), out));
    EXPECT_FALSE(FileExists(out + "/data.txt"));

    WriteWholeFile(Path("plain.txt"), "not a zip at all");
    EXPECT_FALSE(fs_.unzipFile(Path("plain.txt"), out));
    EXPECT_FALSE(fs_.unzipFile(Path("missing.zip"), out));
}

TEST_F(ZipSupportTest, ZipDirectoryStoresTheContentsUnderRelativeNamesWithoutLinks) {
    mkdir(Path("src").c_str(), 0755);
    mkdir(Path("src/sub").c_str(), 0750);
    WriteWholeFile(Path("src/a.txt"), "alpha");
    WriteWholeFile(Path("src/sub/b.txt"), std::string(200000, 'b'));
    WriteWholeFile(Path("outside"), "secret");
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("src/link").c_str()), 0);

    ASSERT_TRUE(fs_.zipDirectory(Path("src"), Path("src.zip")));
    std::map<std::string, ReadEntry> entries = ReadZip(Path("src.zip"));
    std::set<std::string> names;
    for (const auto& [name, entry] : entries) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "sub/", "sub/b.txt"}));
    EXPECT_EQ(entries["sub/b.txt"].data, std::string(200000, 'b'));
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
