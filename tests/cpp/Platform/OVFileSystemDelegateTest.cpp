// The interface's own bodies (whole-file reads and writes, RTF reads, copying
// into a folder), reached through the process-wide instance.
#include "Platform/OVFileSystemDelegate.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// Each test gets its own temporary folder, while fs_ refers to the one process-wide instance, so
// the tests share the delegate but not their files.
class FileSystemDelegateTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(gFileSystemDelegate, nullptr) << "set before main"; }
    // Returns the full path of the file it wrote, so a call can stand directly as the argument of
    // the read under test.
    std::string Write(const std::string& name, const std::string& bytes) {
        WriteWholeFile(dir_.file(name), bytes);
        return dir_.file(name);
    }

    TempDir dir_;
    OVFileSystemDelegate& fs_ = *gFileSystemDelegate;
};

TEST_F(FileSystemDelegateTest, ReadsWholeFilesByteForByte) {
    // The explicit length of 12 keeps the NUL at index 6; built from the literal alone, the string
    // would end after "line\r\n". The CR LF pair and the byte 0xFF show that no line ending or
    // encoding is converted.
    const std::string bytes("line\r\n\0\xFF end", 12);
    std::string file = Write("file", bytes);
    bool ok = false;
    EXPECT_EQ(fs_.readTextFile(file, ok), bytes);
    EXPECT_TRUE(ok);

    ArchiveDataBuffer buffer = fs_.readBinaryFile(file, ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(buffer.Size(), bytes.size());
    EXPECT_EQ(std::memcmp(buffer.Data(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(buffer.Name(), "");
    EXPECT_EQ(buffer.StorageMethod(), 0u);

    // An empty file is a successful read. Its text equals that of a failed read, so ok is what
    // tells the two apart.
    EXPECT_EQ(fs_.readTextFile(Write("empty", ""), ok), "");
    EXPECT_TRUE(ok);
}

TEST_F(FileSystemDelegateTest, ReadsOfWhatIsNoFileFail) {
    mkdir(dir_.file("folder").c_str(), 0755);
    ASSERT_EQ(mkfifo(dir_.file("pipe").c_str(), 0600), 0);
    // The pipe has no writer and /dev/zero has no end: a plain read of either would hang or go on
    // without limit. They have to be refused by their kind, before any bytes are read.
    for (const std::string& path : {dir_.file("missing"), dir_.file("folder"), dir_.file("pipe"),
                                    std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        // Set to true before each call, so that a read which fails without touching ok is noticed.
        bool ok = true;
        EXPECT_EQ(fs_.readTextFile(path, ok), "");
        EXPECT_FALSE(ok);
        ok = true;
        EXPECT_EQ(fs_.readBinaryFile(path, ok).Size(), 0u);
        EXPECT_FALSE(ok);
        ok = true;
        EXPECT_EQ(fs_.readRtfFirstParagraph(path, ok), "");
        EXPECT_FALSE(ok);
        EXPECT_FALSE(fs_.isUtf8TextFile(path));
    }
}

TEST_F(FileSystemDelegateTest, WritesReportEveryFailure) {
    std::string file = Write("file", "a much longer old content");
    // The new content is shorter than the old, so a write that did not truncate would leave old
    // bytes behind. The length of 4 keeps the trailing NUL.
    EXPECT_TRUE(fs_.writeTextFile(file, std::string("new\0", 4)));
    EXPECT_EQ(ReadWholeFile(file), std::string("new\0", 4));
    EXPECT_TRUE(fs_.writeBinaryFile(file, std::vector<char>{'b', 'i', 'n'}));
    EXPECT_EQ(ReadWholeFile(file), "bin");

    // No parent folder is made; a full device fails when the bytes go out.
    EXPECT_FALSE(fs_.writeTextFile(dir_.file("missing/file"), "x"));
    EXPECT_FALSE(FileExists(dir_.file("missing")));
    // Opening /dev/full succeeds and a single byte can wait in a buffer, so the result has to take
    // the final flush into account.
    EXPECT_FALSE(fs_.writeTextFile("/dev/full", "x"));
    // 100000 bytes are more than a usual stream buffer holds, so here the error can already come
    // up during the write.
    EXPECT_FALSE(fs_.writeBinaryFile("/dev/full", std::vector<char>(100000, 'x')));
}

TEST_F(FileSystemDelegateTest, ReadsRtfFiles) {
    // The font name stands before \pard and so is not text; \par becomes the line break.
    std::string rtf = Write("doc.rtf", "{\\rtf1{\\fonttbl\\f0 Helvetica;}\\pard First\\par Second}");
    bool ok = false;
    EXPECT_EQ(fs_.readRtfAsText(rtf, ok), "First\nSecond");
    EXPECT_TRUE(ok);
    ok = false;
    // The paragraph ends at \par, and the break itself is not part of the result.
    EXPECT_EQ(fs_.readRtfFirstParagraph(rtf, ok), "First");
    EXPECT_TRUE(ok);
}

TEST_F(FileSystemDelegateTest, CopiesItemsIntoAFolderGoingOnAfterFailures) {
    std::string file = Write("file.txt", "f");
    mkdir(dir_.file("folder").c_str(), 0755);
    Write("folder/inner", "i");

    std::string target = dir_.file("target/deeper");
    // The missing item stands between two good ones, so the folder is copied only if the loop goes
    // on after the failure; the result is still false. Both levels of the target are made on the
    // way.
    EXPECT_FALSE(fs_.copyItemsToDirectory({file, dir_.file("missing"), dir_.file("folder")}, target));
    EXPECT_EQ(ReadWholeFile(target + "/file.txt"), "f");
    EXPECT_EQ(ReadWholeFile(target + "/folder/inner"), "i");

    // A folder that cannot be made: nothing is copied.
    std::string blocker = Write("blocker", "");
    // The blocker is a regular file, so no folder can be made beneath it.
    EXPECT_FALSE(fs_.copyItemsToDirectory({file}, blocker + "/sub"));
    // An empty list succeeds and still creates the target folder.
    EXPECT_TRUE(fs_.copyItemsToDirectory({}, dir_.file("empty")));
    EXPECT_TRUE(fs_.isDirectory(dir_.file("empty")));
}

TEST_F(FileSystemDelegateTest, SmallHelpers) {
    // The scheme is compared without regard to case, and both slashes after the colon are
    // required.
    EXPECT_TRUE(OVFileSystemDelegate::IsHttpUrl("HTTPS://example.org"));
    EXPECT_TRUE(OVFileSystemDelegate::IsHttpUrl("http://x"));
    EXPECT_FALSE(OVFileSystemDelegate::IsHttpUrl("file:///x"));
    EXPECT_FALSE(OVFileSystemDelegate::IsHttpUrl("http:/x"));

    EXPECT_TRUE(fs_.isUtf8TextFile(Write("utf8", "caf\xC3\xA9")));
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, but the file ends there, so the text is
    // invalid.
    EXPECT_FALSE(fs_.isUtf8TextFile(Write("latin1", "caf\xE9")));

    std::string out;
    EXPECT_TRUE(fs_.translatePath("/a/b", out));
    EXPECT_EQ(out, "/a/b");
    EXPECT_TRUE(fs_.platformFlag());
    EXPECT_EQ(fs_.platformValueC(), "");
    EXPECT_EQ(fs_.applicationFolderPath(), fs_.parentPath(fs_.applicationPath()));
    EXPECT_FALSE(fs_.applicationPath().empty());
}

}  // namespace
