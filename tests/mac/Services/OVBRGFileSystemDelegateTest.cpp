/*
 * Checks the file-system service on real files in a temporary folder that each test gets anew. The
 * tests build their files with the fixture's helpers or plain system calls, call the service, then
 * look at the result through independent helpers or the service's own queries. Failures are
 * expected as return values: false, an empty string or list, zero, or a stream that is not good.
 * Two rules run through the tests for copying, moving and removing: an existing target is not
 * replaced, and symbolic links are handled as links instead of being followed.
 */
#include "Services/OVBRGFileSystemDelegate.h"

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Log.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::ScopedEnvironment;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// Folder entries come in no fixed order, so listings are compared as sets. A duplicate in the
// listing would go unseen here.
std::set<std::string> AsSet(const std::vector<std::string>& paths) { return {paths.begin(), paths.end()}; }

// Sets access and modification time alike. Seconds may be negative for times before 1970, and a
// symbolic link would get the time itself instead of its target.
void SetModificationTime(const std::string& path, time_t seconds, long nanoseconds = 0) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class FileSystemTest : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.file(name); }
    // Overwrites a file that exists, and returns the full path so that the call can stand as an
    // argument.
    std::string Write(const std::string& name, const std::string& bytes) {
        WriteWholeFile(Path(name), bytes);
        return Path(name);
    }
    // mkdir makes a single level, so tests create a parent such as "tree" before "tree/sub".
    std::string Folder(const std::string& name) {
        mkdir(Path(name).c_str(), 0755);
        return Path(name);
    }

    TempDir dir_;
    OVBRGFileSystemDelegate fs_;
};

TEST_F(FileSystemTest, ListsEntriesWithExactExtensions) {
    for (const char* name : {"a.json", "b.JSON", ".hidden", ".json", "c.txt"}) Write(name, "x");
    // The folder carries an extension of its own and holds a matching file. That file is missing
    // from the expected lists, as the listing does not descend.
    Folder("sub.json");
    Write("sub.json/inner.json", "x");
    const std::string root = dir_.path();

    // An empty list of extensions means no filter, and hidden files are included.
    EXPECT_EQ(AsSet(fs_.listFilesWithExtensions(root, {})),
              (std::set<std::string>{root + "/a.json", root + "/b.JSON", root + "/.hidden", root + "/.json",
                                     root + "/c.txt", root + "/sub.json"}));
    // Case counts, folders count, and a name that only begins with a dot has
    // no extension.
    EXPECT_EQ(AsSet(fs_.listFilesWithExtensions(root, {"json"})),
              (std::set<std::string>{root + "/a.json", root + "/sub.json"}));
    EXPECT_EQ(AsSet(fs_.listFilesWithExtensions(root, {"txt", "JSON"})),
              (std::set<std::string>{root + "/b.JSON", root + "/c.txt"}));
    // The folder is joined as given plus "/", so a trailing "/" in the argument shows up doubled
    // in the results.
    EXPECT_EQ(fs_.listFilesWithExtensions(root + "/", {"txt"}), std::vector<std::string>{root + "//c.txt"});
    EXPECT_TRUE(fs_.listFilesWithExtensions(Path("missing"), {}).empty());
    EXPECT_TRUE(fs_.listFilesWithExtensions(Path("c.txt"), {}).empty());
}

TEST_F(FileSystemTest, MatchesWholeNamesWithStarAsAnyRun) {
    // The names are picked to tell a regular expression from a plain wildcard; the last one is a
    // single Linux file name that contains a backslash.
    for (const char* name : {"x.scrivx", "abcscrivx", "x.scrivx.bak", "aab", "a+b", "dir\\y.scrivx"}) Write(name, "");
    const std::string root = dir_.path();

    // "." keeps its regular-expression meaning; a backslash separates.
    EXPECT_EQ(AsSet(fs_.listFilesMatching(root, "*.scrivx")),
              (std::set<std::string>{root + "/x.scrivx", root + "/abcscrivx", root + "/y.scrivx"}));
    // "+" means one or more of "a", so "aab" matches and the file literally named "a+b" does not.
    EXPECT_EQ(fs_.listFilesMatching(root, "a+b"), std::vector<std::string>{root + "/aab"});
    // An unclosed parenthesis is no valid expression; the answer is an empty list, not an
    // exception.
    EXPECT_TRUE(fs_.listFilesMatching(root, "(").empty());
    EXPECT_TRUE(fs_.listFilesMatching(Path("missing"), "*").empty());
}

TEST_F(FileSystemTest, CopiesFilesWithModeAndTimeButNeverOntoAnExistingItem) {
    // The length is given because a plain literal would end at the zero byte. Zero byte and line
    // ends show that the copy is byte for byte.
    std::string source = Write("source.bin", std::string("a\0b\r\n", 5));
    chmod(source.c_str(), 0640);
    // A time far in the past, so that a copy stamped with the current time would fail the check
    // below.
    SetModificationTime(source, 1500000000);

    ASSERT_TRUE(fs_.copyFile(source, Path("copy.bin")));
    EXPECT_EQ(ReadWholeFile(Path("copy.bin")), std::string("a\0b\r\n", 5));
    struct stat copied {};
    ASSERT_EQ(stat(Path("copy.bin").c_str(), &copied), 0);
    // The mask removes the file type bits and leaves the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(copied.st_mode & 07777, 0640u);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1500000000);

    std::string existing = Write("existing", "keep");
    EXPECT_FALSE(fs_.copyFile(source, existing));
    EXPECT_EQ(ReadWholeFile(existing), "keep");
    EXPECT_FALSE(fs_.copyFile(Path("missing"), Path("other")));
    // Missing parent folders of the target are not created by a copy.
    EXPECT_FALSE(fs_.copyFile(source, Path("no/such/folder/copy")));
    EXPECT_FALSE(FileExists(Path("other")));
}

TEST_F(FileSystemTest, CopiesFoldersWithLinksAsLinks) {
    std::string outside = Write("outside.txt", "secret");
    Folder("tree");
    Folder("tree/sub");
    Write("tree/sub/file", "content");
    // The link leads out of the tree, so following it would put the outside file's contents into
    // the copy.
    ASSERT_EQ(symlink(outside.c_str(), Path("tree/link").c_str()), 0);

    ASSERT_TRUE(fs_.copyDirectory(Path("tree"), Path("copy")));
    EXPECT_EQ(ReadWholeFile(Path("copy/sub/file")), "content");
    // readlink writes no terminating zero. The zeroed buffer and the length of one less than its
    // size keep the string ended.
    char target[256] = {};
    ASSERT_GT(readlink(Path("copy/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), outside);
    EXPECT_TRUE(fs_.filesAreEqual(Path("tree"), Path("copy")));

    // Never into itself, and onto an existing folder not at all.
    EXPECT_FALSE(fs_.copyFile(Path("tree"), Path("tree/sub/inner")));
    EXPECT_FALSE(FileExists(Path("tree/sub/inner")));
    EXPECT_FALSE(fs_.copyFile(Path("tree"), Path("copy")));
    EXPECT_TRUE(FileExists(Path("copy/sub/file")));
}

TEST_F(FileSystemTest, FailedFolderCopyLeavesNothingBehind) {
    Folder("tree");
    Write("tree/a", "a");
    // A named pipe cannot be copied as a file and makes the folder copy fail. "a" may have been
    // copied by then, so the partial target has to be removed again.
    ASSERT_EQ(mkfifo(Path("tree/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(fs_.copyFile(Path("tree"), Path("copy")));
    EXPECT_FALSE(fs_.fileExists(Path("copy")));
}

TEST_F(FileSystemTest, MovesWithoutReplacing) {
    std::string source = Write("a", "moved");
    ASSERT_TRUE(fs_.moveItem(source, Path("b")));
    EXPECT_FALSE(FileExists(source));
    EXPECT_EQ(ReadWholeFile(Path("b")), "moved");

    std::string existing = Write("c", "kept");
    // A refused move must leave both sides as they were, which the next two lines check.
    EXPECT_FALSE(fs_.moveItem(Path("b"), existing));
    EXPECT_EQ(ReadWholeFile(Path("b")), "moved");
    EXPECT_EQ(ReadWholeFile(existing), "kept");
    EXPECT_FALSE(fs_.moveItem(Path("missing"), Path("d")));
}

TEST_F(FileSystemTest, MovesAcrossFileSystemsByCopying) {
    struct stat here {}, shm {};
    // Different device numbers mean different file systems, where rename() cannot work and the
    // move has to copy and then delete the source. On a single file system the test would prove
    // nothing, so it is skipped.
    if (stat("/dev/shm", &shm) != 0 || stat(dir_.path().c_str(), &here) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // The process id keeps test runs at the same time apart. Whatever an earlier run with the same
    // id left is removed next, and that result is ignored since there may be nothing to remove.
    std::string target = "/dev/shm/ostrel-move-" + std::to_string(getpid());
    fs_.removeDirectory(target);
    Folder("tree");
    Write("tree/file", "bytes");

    ASSERT_TRUE(fs_.moveItem(Path("tree"), target));
    EXPECT_FALSE(FileExists(Path("tree")));
    EXPECT_EQ(ReadWholeFile(target + "/file"), "bytes");

    Folder("again");
    EXPECT_FALSE(fs_.moveItem(Path("again"), target));  // exists there: refused
    EXPECT_TRUE(FileExists(Path("again")));
    // The target lies outside the temporary folder, so it has to be removed here.
    EXPECT_TRUE(fs_.removeDirectory(target));
}

TEST_F(FileSystemTest, RemovesWithoutFollowingLinks) {
    std::string outside = Folder("outside");
    Write("outside/precious", "keep");
    Folder("tree");
    Write("tree/file", "x");
    ASSERT_EQ(symlink(outside.c_str(), Path("tree/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), Path("toplink").c_str()), 0);

    // removeFile takes a whole folder too. The link inside it goes as a link, which the check of
    // "precious" confirms further down.
    EXPECT_TRUE(fs_.removeFile(Path("tree")));
    EXPECT_FALSE(FileExists(Path("tree")));
    // With a trailing "/" the link itself goes, not what it points to.
    EXPECT_TRUE(fs_.removeDirectory(Path("toplink") + "/"));
    EXPECT_EQ(ReadWholeFile(outside + "/precious"), "keep");

    EXPECT_FALSE(fs_.removeFile(Path("missing")));
    EXPECT_FALSE(fs_.removeFile(""));
    // A path that ends in "." or ".." is refused, since removing it would hit the folder it stands
    // for: "outside/sub/.." means "outside" itself.
    EXPECT_FALSE(fs_.removeFile(outside + "/."));
    EXPECT_FALSE(fs_.removeFile(outside + "/sub/.."));
    EXPECT_TRUE(FileExists(outside + "/precious"));
}

TEST_F(FileSystemTest, ComparesFilesAndFolders) {
    // 3145733 bytes, five more than 3 MiB, so that a comparison in blocks of a round size ends
    // with a short one. The changed byte is the very last.
    const std::string big(3 * 1024 * 1024 + 5, 'z');
    std::string changedAtEnd = big;
    changedAtEnd.back() = 'y';
    Write("big1", big);
    Write("big2", big);
    Write("big3", changedAtEnd);
    Write("short", big.substr(1));

    EXPECT_TRUE(fs_.filesAreEqual(Path("big1"), Path("big2")));
    EXPECT_TRUE(fs_.filesAreEqual(Path("big1"), Path("big1")));
    EXPECT_FALSE(fs_.filesAreEqual(Path("big1"), Path("big3")));
    EXPECT_FALSE(fs_.filesAreEqual(Path("big1"), Path("short")));
    EXPECT_FALSE(fs_.filesAreEqual(Path("big1"), Path("missing")));
    // A missing file is not equal even to itself, unlike the existing one compared with itself
    // above.
    EXPECT_FALSE(fs_.filesAreEqual(Path("missing"), Path("missing")));

    for (const char* folder : {"f1", "f2"}) {
        Folder(folder);
        Folder(std::string(folder) + "/sub");
        Write(std::string(folder) + "/sub/x", "same");
    }
    EXPECT_TRUE(fs_.filesAreEqual(Path("f1"), Path("f2")));
    // "diff" is as long as "same", so the contents must be read to find the difference.
    Write("f2/sub/x", "diff");
    EXPECT_FALSE(fs_.filesAreEqual(Path("f1"), Path("f2")));
    // Restored first, so that the extra empty file is the only difference left for the next check.
    Write("f2/sub/x", "same");
    Write("f2/extra", "");
    EXPECT_FALSE(fs_.filesAreEqual(Path("f1"), Path("f2")));
    EXPECT_FALSE(fs_.filesAreEqual(Path("f1"), Path("big1")));
}

TEST_F(FileSystemTest, ExistenceFollowsLinks) {
    std::string file = Write("file", "");
    std::string folder = Folder("folder");
    ASSERT_EQ(symlink(folder.c_str(), Path("folderlink").c_str()), 0);
    // "gone" is never created, so this link points to nothing and counts as not existing.
    ASSERT_EQ(symlink(Path("gone").c_str(), Path("broken").c_str()), 0);

    EXPECT_TRUE(fs_.fileExists(file));
    EXPECT_FALSE(fs_.isDirectory(file));
    EXPECT_TRUE(fs_.isDirectory(folder));
    EXPECT_TRUE(fs_.isDirectory(Path("folderlink")));
    EXPECT_FALSE(fs_.fileExists(Path("broken")));
    EXPECT_FALSE(fs_.fileExists(Path("missing")));
}

TEST_F(FileSystemTest, CreatesFoldersWithParents) {
    EXPECT_TRUE(fs_.createDirectory(Path("a/b/c")));
    EXPECT_TRUE(fs_.isDirectory(Path("a/b/c")));
    // A folder that is already there counts as success, while a file in its place or among its
    // parents does not.
    EXPECT_TRUE(fs_.createDirectory(Path("a/b")));
    std::string file = Write("file", "");
    EXPECT_FALSE(fs_.createDirectory(file));
    EXPECT_FALSE(fs_.createDirectory(file + "/sub"));
    EXPECT_FALSE(fs_.createDirectory(""));
}

TEST_F(FileSystemTest, ModificationTimeInWholeSecondsSince1970) {
    std::string file = Write("file", "");
    SetModificationTime(file, 1700000000, 750000000);
    // The fraction of 0.75 s is cut off, not rounded up to the next second.
    EXPECT_EQ(fs_.lastModifiedTimestamp(file), 1700000000u);
    SetModificationTime(file, -100);
    // Times before 1970 become 0, and times past the 32-bit range become its largest value.
    // Wrapping round would have turned 5000000000 into 705032704.
    EXPECT_EQ(fs_.lastModifiedTimestamp(file), 0u);
    SetModificationTime(file, 5000000000);
    EXPECT_EQ(fs_.lastModifiedTimestamp(file), 4294967295u);
    std::vector<std::string> lines;
    // The sink writes to a local vector, so the previous one must be put back before the test
    // ends. The log is what tells a failure from a true 0.
    kit::LogSink previous = kit::SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(fs_.lastModifiedTimestamp(Path("missing")), 0u);
    EXPECT_EQ(fs_.fileSize(Path("missing")), 0u);
    kit::SetLogSink(previous);
    EXPECT_EQ(lines, (std::vector<std::string>{"OVBrgFileSystemDelegate: could not get lastModifiedTimestamp",
                                               "OVBrgFileSystemDelegate: could not get fileSize"}));
}

TEST_F(FileSystemTest, SizesOfFilesAndFolderEntries) {
    EXPECT_EQ(fs_.fileSize(Write("file", "12345")), 5u);
    EXPECT_GT(fs_.fileSize(Folder("folder")), 0u);  // the entry itself
}

TEST_F(FileSystemTest, ProgramFoldersFollowXdgAtCallTime) {
    ScopedEnvironment env;
    env.Set("XDG_DATA_HOME", Path("data"));
    // The trailing "/" must not end up doubled in the paths below.
    env.Set("XDG_CACHE_HOME", Path("cache") + "/");

    EXPECT_EQ(fs_.appSupportFolderPath(), Path("data/ostrel-sendral"));
    EXPECT_EQ(fs_.appSupportSubfolderPath("Cache"), Path("data/ostrel-sendral/Cache"));
    // Asking for the path also creates the folder, so callers can write to it at once.
    EXPECT_TRUE(fs_.isDirectory(Path("data/ostrel-sendral/Cache")));
    EXPECT_EQ(fs_.cacheFolderPath(), Path("cache/ostrel-sendral"));
    EXPECT_EQ(fs_.cacheSubfolderPath("OpenDocuments"), Path("cache/ostrel-sendral/OpenDocuments"));
    EXPECT_TRUE(fs_.isDirectory(Path("cache/ostrel-sendral/OpenDocuments")));

    // Unset or relative: the default under HOME.
    env.Set("HOME", Path("home"));
    env.Set("XDG_DATA_HOME", std::nullopt);
    env.Set("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(fs_.appSupportFolderPath(), Path("home/.local/share/ostrel-sendral"));
    EXPECT_EQ(fs_.cacheFolderPath(), Path("home/.cache/ostrel-sendral"));

    // A folder that cannot be made answers "".
    env.Set("XDG_DATA_HOME", Write("file", ""));
    EXPECT_EQ(fs_.appSupportFolderPath(), "");
    EXPECT_EQ(fs_.appSupportSubfolderPath("Logs"), "");
    EXPECT_EQ(fs_.platformFolderPathA(), "");
    EXPECT_EQ(fs_.platformFolderPathB(), "");
}

TEST_F(FileSystemTest, PathPieces) {
    struct Case {
        std::string path, extension, last, parent, parentWithoutExtension;
    };
    // In order: path, extension, last component, parent, and the parent with its own extension
    // removed, as in "a.d" to "a". A trailing "/" is ignored, "/" is its own parent, and a path
    // that is not UTF-8 gives empty strings throughout.
    const Case cases[] = {
        {"/x/Pkg.scriv/Files", "", "Files", "/x/Pkg.scriv", "/x/Pkg"},
        {"/tmp/scratch.tiff", "tiff", "scratch.tiff", "/tmp", "/tmp"},
        {"/tmp/lock/", "", "lock", "/tmp", "/tmp"},
        {"a.d/.profile", "", ".profile", "a.d", "a"},
        {"a/b..tar", "tar", "b..tar", "a", "a"},
        {"/", "", "/", "/", "/"},
        {"file", "", "file", "", ""},
        {"bad\xFF.txt", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fs_.pathExtension(c.path), c.extension);
        EXPECT_EQ(fs_.lastPathComponent(c.path), c.last);
        EXPECT_EQ(fs_.parentPath(c.path), c.parent);
        EXPECT_EQ(fs_.parentPathWithoutExtension(c.path), c.parentWithoutExtension);
    }
    EXPECT_EQ(fs_.relativePath("/a/b", "/a/b/c/d"), "c/d");
    EXPECT_EQ(fs_.relativePath("/a/b", "/a/x"), "../x");
}

TEST_F(FileSystemTest, ResolvesAgainstABase) {
    ScopedEnvironment env;
    env.Set("HOME", "/home/someone");
    // The scheme is dropped, ".." takes away "b", and "." and the final "/" vanish:
    // "/a/b/../c/./d/" becomes "/a/c/d".
    EXPECT_EQ(fs_.resolvePath("file:///a/b", "../c/./d/"), "/a/c/d");
    // "/a/b" has two levels for three "..", and the surplus one stays at the root.
    EXPECT_EQ(fs_.resolvePath("/a", "b/../../.."), "/");
    EXPECT_EQ(fs_.resolvePath("~", "docs"), "/home/someone/docs");
    EXPECT_EQ(fs_.resolvePath("x", "y"), fs_.currentDirectoryPath() + "/x/y");
    EXPECT_FALSE(fs_.currentDirectoryPath().empty());
}

TEST_F(FileSystemTest, StreamsOpenOnlyWhatTheyCan) {
    std::string file = Write("file", "old contents");
    {
        // The inner block closes the stream and so flushes it before the file is read back.
        std::ofstream out = fs_.openOutputStream(file);
        ASSERT_TRUE(out.good());
        out << "new";
    }
    EXPECT_EQ(ReadWholeFile(file), "new");
    EXPECT_TRUE(fs_.openInputStream(file).good());
    EXPECT_FALSE(fs_.openOutputStream(Path("missing/file")).good());
    EXPECT_FALSE(fs_.openInputStream(Path("missing")).good());
    EXPECT_FALSE(fs_.openInputStream(Folder("folder")).good());
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(fs_.openInputStream(Path("pipe")).good());  // and does not wait for a writer
}

TEST_F(FileSystemTest, PathsThatAreNotUtf8NameNothing) {
    // The byte 0xFF cannot occur in UTF-8, though Linux accepts it in a file name. The file is
    // written and checked with the test helpers, because the service does not see it.
    std::string bad = Path("bad\xFF");
    WriteWholeFile(bad, "x");
    EXPECT_FALSE(fs_.fileExists(bad));
    EXPECT_FALSE(fs_.removeFile(bad));
    EXPECT_TRUE(FileExists(bad));
    // Nor are such entries listed.
    Write("good", "");
    EXPECT_EQ(fs_.listFilesWithExtensions(dir_.path(), {}), std::vector<std::string>{Path("good")});
}

}  // namespace
