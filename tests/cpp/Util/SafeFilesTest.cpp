/*
 * Runs the atomic write, replace, copy and read functions against real files in temporary folders,
 * and checks content, mode bits, error codes and what else the folder holds afterwards. Small
 * helpers list a folder, read a mode or a date, and make repeatable bytes. The faults grow harsher
 * towards the end: refused paths, a file-size limit in a child process, SIGKILL in the middle of
 * saves, a chosen call that fails, and a simulated power cut. The last two tests share one table
 * of writers, so that each writer must meet the same rules from the same starting file.
 */
#include "Util/SafeFiles.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FaultInjection.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ChildOutcome;
using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::RunWithFileSizeLimit;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// Sorted because a directory iterator promises no order, and the callers compare the whole list.
// Hidden names are included, so a forgotten temporary makes such a comparison fail.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the nine permission bits alone, without the file type or the setuid, setgid and sticky
// bits. If stat fails, the check is recorded and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

TEST(SafeFilesTest, SafePathComponents) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Dots are refused only as exactly "." or "..", so "..." and "..x" pass. The names with a NUL
    // need an explicit length: built from a plain literal, "a\0b" would end at the NUL and become
    // the safe name "a".
    const std::vector<Case> cases = {
        {"document.ostrel", true}, {"..x", true},   {".hidden", true}, {"a b", true}, {"...", true},
        {"", false},               {".", false},    {"..", false},     {"a/b", false}, {"/", false},
        {"a\\b", false},           {"..\\..", false}, {std::string("a\0b", 3), false}, {std::string(1, '\0'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafePathComponent(c.name), c.safe) << c.name;
    }
}

TEST(SafeFilesTest, WritesAndReplacesLeavingNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("index.json");
    ASSERT_TRUE(WriteFileAtomically(path, "first"));
    EXPECT_EQ(ReadWholeFile(path), "first");
    // The length of 6 carries the NUL into the content, so a writer that treated the bytes as a C
    // string would leave just "sec".
    ASSERT_TRUE(WriteFileAtomically(path, std::string("sec\0nd", 6)));
    EXPECT_EQ(ReadWholeFile(path), std::string("sec\0nd", 6));
    // Empty content is a valid write: it must empty the file, not fail or leave the previous
    // bytes.
    ASSERT_TRUE(WriteFileAtomically(path, ""));
    EXPECT_EQ(ReadWholeFile(path), "");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"index.json"});
}

TEST(SafeFilesTest, ModeIsKeptOrSetExactly) {
    TempDir dir;
    const std::string path = dir.file("doc");
    WriteWholeFile(path, "old");
    // Without a mode argument the replaced file's own permissions carry over to the new one,
    // though the replacement is a different file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "new"));
    EXPECT_EQ(ModeOf(path), 0640u);

    // An explicit mode wins over the 0640 the file has by now.
    ASSERT_TRUE(WriteFileAtomically(path, "secret", 0600));
    EXPECT_EQ(ModeOf(path), 0600u);

    const std::string fresh = dir.file("fresh");
    // The umask belongs to the whole process, so it is pinned for this one write and then put
    // back. A new file gets 0666 without the masked bits: 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(WriteFileAtomically(fresh, "x"));
    ::umask(mask);
    EXPECT_EQ(ModeOf(fresh), 0644u);
}

TEST(SafeFilesTest, FailuresKeepTheOldFileAndSayWhy) {
    TempDir dir;
    // The folder is given a file of its own, so the test can also see that a refused write onto a
    // folder leaves its contents alone.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
    WriteWholeFile(dir.file("folder/inner"), "keep");
    WriteWholeFile(dir.file("source"), "new");
    const std::pair<std::string, int> refused[] = {
        {dir.file("missing/file"), ENOENT},
        {dir.file("folder"), EISDIR},  // the rename would fail after the write
        {dir.file(std::string("a\0b", 3)), EINVAL},  // a NUL would cut the path short
        {dir.path() + "/", EINVAL},
        {"", EINVAL},
    };
    for (const auto& [path, why] : refused) {
        // One error variable per function, each starting at 0, so a function that reports no
        // reason can't pass on the value another one stored.
        int written = 0;
        int replaced = 0;
        int copied = 0;
        EXPECT_FALSE(WriteFileAtomically(path, "x", &written)) << path;
        EXPECT_FALSE(ReplaceFileAtomically(path, dir.file("source"), &replaced)) << path;
        // The argument order differs between the two: here the source comes first and the target
        // second, while ReplaceFileAtomically takes the target first.
        EXPECT_FALSE(ReplaceFileWithCopy(dir.file("source"), path, std::chrono::system_clock::now(), &copied)) << path;
        EXPECT_EQ(written, why) << path;
        EXPECT_EQ(replaced, why) << path;
        EXPECT_EQ(copied, why) << path;
    }
    EXPECT_EQ(ReadWholeFile(dir.file("folder/inner")), "keep");
    // The exact list shows two things: no temporary stayed behind, and the absent folder "missing"
    // was not created on the way.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder", "source"}));
}

TEST(SafeFilesTest, FileSizeLimitMidWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("veradure.ostrel");
    // The sizes sit on either side of the 4096-byte limit below: the old 3000 bytes fit under it,
    // the 64 KiB replacement doesn't, so the write breaks off partway.
    const std::string old(3000, 'o');
    WriteWholeFile(path, old);
    const std::string big(64 * 1024, 'n');
    const std::string source = dir.file("source");
    WriteWholeFile(source, big);

    const std::vector<std::function<bool()>> writes = {
        [&] { return WriteFileAtomically(path, big); },
        [&] { return ReplaceFileAtomically(path, source); },
    };
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // Ignoring the signal, the write sees EFBIG; else the kernel ends the child mid-write.
        const ChildOutcome reported = RunWithFileSizeLimit(4096, writes[i], true);
        // A normal exit shows that the child lived through the limit and could give its answer,
        // which the next check needs to be meaningful.
        ASSERT_TRUE(reported.exited) << i;
        EXPECT_FALSE(reported.answer) << "the failed write was reported as success, case " << i;
        EXPECT_EQ(ReadWholeFile(path), old) << i;
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"source", "veradure.ostrel"})) << i;

        // With false the signal keeps its default action, so the child dies at the limit with no
        // chance to clean up or answer.
        const ChildOutcome killed = RunWithFileSizeLimit(4096, writes[i], false);
        ASSERT_FALSE(killed.exited) << i;
        EXPECT_EQ(killed.signal, SIGXFSZ) << i;
        EXPECT_EQ(ReadWholeFile(path), old) << i;
        // A killed write leaves its temporary behind, beside the old file.
        for (const std::string& name : Names(dir.path())) {
            // The temporaries start with a dot. They are removed here because the next writer's
            // pass again expects exactly two names in the folder. Names returned a finished list,
            // so removing files during the loop doesn't disturb it.
            if (name[0] == '.') {
                std::filesystem::remove(dir.file(name));
            }
        }
    }
}

TEST(SafeFilesTest, ReplaceCopiesTheSource) {
    TempDir dir;
    const std::string source = dir.file("backup");
    std::string content;
    // 3145728 / 7 rounds down to 449389 repeats, or 3145723 bytes. The 7-byte pattern doesn't
    // divide a power-of-two block size, so a block that is dropped or written twice shows up as a
    // mismatch.
    for (int i = 0; i < 3 * 1024 * 1024 / 7; ++i) {
        content += "backup!";
    }
    WriteWholeFile(source, content);
    // An unusual mode, so that finding it on the target can only come from the source: a target
    // that doesn't exist yet takes the source's permissions.
    ASSERT_EQ(::chmod(source.c_str(), 0604), 0);

    const std::string target = dir.file("restored");
    ASSERT_TRUE(ReplaceFileAtomically(target, source));
    EXPECT_EQ(ReadWholeFile(target), content);
    EXPECT_EQ(ModeOf(target), 0604u);
    EXPECT_EQ(ReadWholeFile(source), content);

    WriteWholeFile(target, "old");
    // Now the target exists, and its own 0660 must outlast the replace instead of the source's
    // 0604.
    ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
    ASSERT_TRUE(ReplaceFileAtomically(target, source));
    EXPECT_EQ(ReadWholeFile(target), content);
    EXPECT_EQ(ModeOf(target), 0660u);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"backup", "restored"}));
}

TEST(SafeFilesTest, ReplaceRefusesWhatIsNoRegularFile) {
    TempDir dir;
    const std::string target = dir.file("target");
    WriteWholeFile(target, "keep");
    // /dev/zero opens and reads without end, so it has to be refused by its type before any
    // copying starts; a copy until end of file would not finish.
    const std::pair<std::string, int> sources[] = {
        {dir.file("missing"), ENOENT}, {dir.path(), EISDIR}, {"/dev/zero", EINVAL}};
    for (const auto& [source, why] : sources) {
        int replaced = 0;
        int copied = 0;
        EXPECT_FALSE(ReplaceFileAtomically(target, source, &replaced)) << source;
        EXPECT_FALSE(ReplaceFileWithCopy(source, target, std::chrono::system_clock::now(), &copied)) << source;
        EXPECT_EQ(replaced, why) << source;
        EXPECT_EQ(copied, why) << source;
    }
    EXPECT_EQ(ReadWholeFile(target), "keep");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
}

// The replace a document's save makes of the user's file, under faults: a
// file-size limit (the write fails, or the kernel ends the process
// mid-write) and a process killed at any point of a run of saves. The file
// is always the old document or a new one, whole, and the next good save
// leaves no temporaries.

std::chrono::system_clock::time_point ModificationTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Whole seconds and the nanosecond part are added first and only then converted to the system
    // clock's tick, so the fraction of a second isn't lost.
    const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

// The same seed gives the same bytes on every run, and different seeds tell documents apart. Only
// whole groups of 8 bytes are filled: a size of 20 gives 16 random bytes and 4 zeros.
std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t value = random();
        std::memcpy(&bytes[i], &value, 8);
    }
    return bytes;
}

std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 tests for a prefix. The document "plan.ostrel" itself doesn't
        // match, since the prefix has a dot at both ends.
        if (name.rfind(".plan.ostrel.", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(SafeFilesTest, TheDocumentsCopyIsStampedAndItsDateReadBack) {
    TempDir dir;
    WriteWholeFile(dir.file("archive"), "new document");
    WriteWholeFile(dir.file("plan.ostrel"), "old document");
    ASSERT_EQ(::chmod(dir.file("plan.ostrel").c_str(), 0640), 0);
    // An hour in the past, so that the date of an ordinary write made just now would miss the
    // one-second tolerance below.
    const auto stamp = std::chrono::system_clock::now() - std::chrono::hours(1);
    const auto written = ReplaceFileWithCopy(dir.file("archive"), dir.file("plan.ostrel"), stamp);
    ASSERT_TRUE(written);
    // The returned time must equal what stat reads back exactly, while the requested stamp need
    // only be close, as a file system may store dates more coarsely than the clock.
    EXPECT_EQ(written, ModificationTime(dir.file("plan.ostrel")));
    EXPECT_LT(std::chrono::abs(*written - stamp), std::chrono::seconds(1));
    EXPECT_EQ(ReadWholeFile(dir.file("plan.ostrel")), "new document");
    EXPECT_EQ(std::filesystem::status(dir.file("plan.ostrel")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_TRUE(Leftovers(dir.path()).empty());
    // A source that is no regular file, or a folder that is gone, changes nothing.
    EXPECT_FALSE(ReplaceFileWithCopy(dir.path(), dir.file("plan.ostrel"), stamp));
    EXPECT_FALSE(ReplaceFileWithCopy(dir.file("archive"), dir.file("gone/plan.ostrel"), stamp));
    EXPECT_EQ(ReadWholeFile(dir.file("plan.ostrel")), "new document");
}

TEST(SafeFilesTest, AFileSizeLimitDuringADocumentsReplaceLeavesTheOldDocument) {
    TempDir dir;
    const std::string old = Bytes(4096, 1);
    // The archive is 1 MiB against a limit of 256 KiB, so the copy fails partway, while the old
    // document's 4096 bytes stay well below it.
    WriteWholeFile(dir.file("archive"), Bytes(1 << 20, 2));
    for (const bool killedByTheLimit : {false, true}) {
        SCOPED_TRACE(killedByTheLimit ? "ended by SIGXFSZ" : "EFBIG");
        WriteWholeFile(dir.file("plan.ostrel"), old);
        const auto outcome = RunWithFileSizeLimit(
            256 * 1024,
            [&] {
                return ReplaceFileWithCopy(dir.file("archive"), dir.file("plan.ostrel"), std::chrono::system_clock::now())
                    .has_value();
            },
            !killedByTheLimit);
        if (killedByTheLimit) {
            EXPECT_EQ(outcome.signal, SIGXFSZ);
        } else {
            EXPECT_TRUE(outcome.exited);
            EXPECT_FALSE(outcome.answer);
            EXPECT_TRUE(Leftovers(dir.path()).empty());  // a failed save cleans up
        }
        EXPECT_EQ(ReadWholeFile(dir.file("plan.ostrel")), old);
        // A child ended by the signal can't remove its temporary, so the parent does it before the
        // next save runs.
        for (const std::string& name : Leftovers(dir.path())) std::filesystem::remove(dir.file(name));
    }
    // Under a limit that fits, the same save goes through.
    const auto fits = RunWithFileSizeLimit(4 << 20, [&] {
        return ReplaceFileWithCopy(dir.file("archive"), dir.file("plan.ostrel"), std::chrono::system_clock::now())
            .has_value();
    });
    // The limit is now 4 MiB, above the 1 MiB archive. This shows that the failures above came
    // from the limit and not from the way the child runs the save.
    EXPECT_TRUE(fits.answer);
    EXPECT_EQ(ReadWholeFile(dir.file("plan.ostrel")), ReadWholeFile(dir.file("archive")));
}

TEST(SafeFilesTest, AProcessKilledDuringDocumentReplacesLeavesAWholeDocument) {
    TempDir dir;
    // Three documents with different seeds, so a mixture of two equals none of them. The 8 MiB
    // ones make each copy long enough for a kill to land inside it.
    const std::string old = Bytes(64 * 1024, 3);
    const std::string a = Bytes(8 << 20, 4);
    const std::string b = Bytes(8 << 20, 5);
    WriteWholeFile(dir.file("a"), a);
    WriteWholeFile(dir.file("b"), b);
    // Killed at the k-th event in the folder: odd ones are a temporary file
    // made (the kill lands in its copy), even ones a rename just done.
    for (const int kill : {1, 2, 3, 8, 15}) {
        SCOPED_TRACE("killed at event " + std::to_string(kill));
        WriteWholeFile(dir.file("plan.ostrel"), old);
        // The watch is set after the old document is written and before the fork: that write isn't
        // counted, and no event of the child's can be missed.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves a and b in turn without end, so the child can't fall out of the loop into the
            // rest of the test; the SIGKILL ends it. Each save makes two events, so event 3 is the
            // second save's temporary, with b as its source, and event 8 the fourth save's rename.
            for (int i = 0;; ++i) {
                ReplaceFileWithCopy(dir.file(i % 2 ? "b" : "a"), dir.file("plan.ostrel"), std::chrono::system_clock::now());
            }
        }
        int seen = 0;
        // The kernel fills the buffer with inotify_event records, which are read in place through
        // a cast and therefore need that type's alignment.
        alignas(inotify_event) char buffer[4096];
        while (seen < kill) {
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            // One read can return several events, each followed by a name of len bytes including
            // its padding, so the step is the header plus len. The whole batch is counted, and
            // seen may pass the wanted number.
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                ++seen;
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting comes before reading the document: until the child is reaped, a system call it
        // had begun could still change the folder.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(watch);
        const std::string now = ReadWholeFile(dir.file("plan.ostrel"));
        // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of
        // random bytes.
        EXPECT_TRUE(now == old || now == a || now == b) << "a torn document of " << now.size() << " bytes";
        // The next good save clears what the killed one left beside the document.
        ASSERT_TRUE(ReplaceFileWithCopy(dir.file("a"), dir.file("plan.ostrel"), std::chrono::system_clock::now()));
        EXPECT_TRUE(Leftovers(dir.path()).empty());
    }
}

TEST(SafeFilesTest, ReadsWholeRegularFilesAndSaysWhyNot) {
    TempDir dir;
    // 200005 bytes with a NUL near the end: a reader that stopped at the NUL would lose the last
    // 5.
    const std::string content = std::string(200000, 'x') + std::string("\0tail", 5);
    WriteWholeFile(dir.file("file"), content);
    EXPECT_EQ(ReadFileContents(dir.file("file")), content);
    WriteWholeFile(dir.file("empty"), "");
    // An empty file is a successful read of nothing, distinct from the nullopt that means failure.
    EXPECT_EQ(ReadFileContents(dir.file("empty")), "");

    // The last path would name the existing file if it were cut at its NUL, so it must be refused
    // rather than read.
    const std::pair<std::string, int> refused[] = {
        {dir.file("missing"), ENOENT},
        {dir.file("file/below"), ENOTDIR},
        {dir.path(), EISDIR},
        {"/dev/zero", EINVAL},
        {dir.file("file") + std::string("\0", 1), EINVAL},
    };
    for (const auto& [path, why] : refused) {
        int error = 0;
        EXPECT_EQ(ReadFileContents(path, &error), std::nullopt) << path;
        EXPECT_EQ(error, why) << path;
    }
}

// The copy under every whole-file and whole-range copy: in the kernel between
// regular files, by reads and writes into a pipe, and a failure whenever the
// source runs short or the device fills up.
TEST(SafeFilesTest, DescriptorCopiesAreExactAndChecked) {
    TempDir dir;
    std::string source;
    // The values repeat every 251 bytes, a prime, so a copy from an offset wrong by a block of any
    // power-of-two size doesn't match.
    for (int i = 0; i < 300000; ++i) source.push_back(static_cast<char>(i * 7 % 251));
    WriteWholeFile(dir.file("source"), source);
    const int in = ::open(dir.file("source").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    // A starting position other than 0 tells the two copies apart: the range copy must ignore and
    // keep it, the contents copy must begin at it.
    ASSERT_EQ(::lseek(in, 5, SEEK_SET), 5);

    // Writes "head" before the copy, so a copy that wrote from offset 0 of the output, instead of
    // its current position, would overwrite it.
    const auto copyTo = [&](const std::string& name, const std::function<bool(int)>& copy) {
        const int out = ::open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(out, 0);
        EXPECT_EQ(::write(out, "head", 4), 4);
        const bool copied = copy(out);
        ::close(out);
        return copied;
    };
    EXPECT_TRUE(copyTo("range", [&](int out) { return CopyDescriptorRange(in, 1000, 200000, out); }));
    EXPECT_TRUE(ReadWholeFile(dir.file("range")) == "head" + source.substr(1000, 200000));
    EXPECT_EQ(::lseek(in, 0, SEEK_CUR), 5) << "a range copy moved the source's position";
    EXPECT_TRUE(copyTo("rest", [&](int out) { return CopyDescriptorContents(in, out); }));
    EXPECT_TRUE(ReadWholeFile(dir.file("rest")) == "head" + source.substr(5));
    // The source has 300000 bytes and 299990 + 11 = 300001, one more than there is. Running short
    // counts as failure, not as a shorter copy.
    EXPECT_FALSE(copyTo("short", [&](int out) { return CopyDescriptorRange(in, 299990, 11, out); }));

    // No kernel copy into a pipe: the bytes go by reads and writes.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // Nobody reads the pipe yet, so the copy must fit into its buffer; 1000 bytes do, where a
    // large copy would block for good.
    ASSERT_TRUE(CopyDescriptorRange(in, 10, 1000, pipe[1]));
    ::close(pipe[1]);
    std::string piped(2000, '\0');
    // read gives -1 on failure, which as a size would be enormous; the max turns it into an empty
    // string that fails the comparison. The buffer of 2000 leaves room to notice surplus bytes.
    piped.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(pipe[0], piped.data(), piped.size()))));
    ::close(pipe[0]);
    EXPECT_TRUE(piped == source.substr(10, 1000));

    // The device fills up during the kernel's copy.
    const ChildOutcome full = RunWithFileSizeLimit(
        100000, [&] { return copyTo("full", [&](int out) { return CopyDescriptorRange(in, 0, 300000, out); }); });
    // The child must both survive and answer false: the output would need 4 + 300000 bytes under a
    // limit of 100000.
    EXPECT_TRUE(full.exited && !full.answer) << "a copy onto a full device was reported as done";
    ::close(in);
}

// The ways to put a whole file at a path, each from "old" to the same new
// bytes, each saying why it failed.
struct Writer {
    const char* what;
    // Replaces "doc" in the given folder and answers whether it worked. error may be null when the
    // caller doesn't want the reason.
    std::function<bool(const TempDir&, int* error)> write;
};

// 70003 bytes with an ending of their own, so a file cut short doesn't pass for the new one.
const std::string kNewBytes = std::string(70000, 'n') + "end";

std::vector<Writer> Writers() {
    return {
        {"WriteFileAtomically",
         [](const TempDir& dir, int* error) { return WriteFileAtomically(dir.file("doc"), kNewBytes, error); }},
        {"ReplaceFileAtomically",
         [](const TempDir& dir, int* error) {
             WriteWholeFile(dir.file("source"), kNewBytes);
             return ReplaceFileAtomically(dir.file("doc"), dir.file("source"), error);
         }},
        {"SyncAndRenameIntoPlace",
         [](const TempDir& dir, int* error) {
             // "finished" is itself renamed, so no source remains after success. After a failure
             // it must be gone too, since Left overlooks only the name "source".
             WriteWholeFile(dir.file("finished"), kNewBytes);
             return SyncAndRenameIntoPlace(dir.file("finished"), dir.file("doc"), error);
         }},
        // The document window's save.
        {"ReplaceFileWithCopy",
         [](const TempDir& dir, int* error) {
             WriteWholeFile(dir.file("source"), kNewBytes);
             return ReplaceFileWithCopy(dir.file("source"), dir.file("doc"), std::chrono::system_clock::now(), error)
                 .has_value();
         }},
    };
}

// What the folder holds besides the writer's own source.
std::vector<std::string> Left(const TempDir& dir) {
    std::vector<std::string> names = Names(dir.path());
    std::erase(names, "source");
    return names;
}

// Each sync and rename of a write fails in turn (for a full disk). Up to the
// rename the write answers false with that reason, the old file stays and no
// temporary is left. After it the new bytes are synced and in place, and the
// write answers true, also when the folder's sync fails: every writer
// answers alike.
TEST(SafeFilesTest, EachFailingSyncOrRenameBeforeThePlacingKeepsTheOldFile) {
    for (const Writer& writer : Writers()) {
        std::vector<std::string> calls;
        {
            TempDir dir;
            WriteWholeFile(dir.file("doc"), "old");
            // A first run without faults records the names of the calls the writer makes; the
            // failing runs below then go through that list one by one.
            calls = ostrel::test::CountedCalls([&] { ASSERT_TRUE(writer.write(dir, nullptr)); });
        }
        ASSERT_GE(std::count(calls.begin(), calls.end(), "fsync"), 2) << writer.what << ": the file and its folder";
        const auto renamed = std::find_if(calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("rename"); });
        ASSERT_NE(renamed, calls.end()) << writer.what;
        // Calls are numbered from 1, so the index gets one added. For fsync, rename, fsync the
        // rename is call 2: failing call 1 or 2 must keep the old file, failing call 3 must still
        // answer true.
        const std::size_t placing = static_cast<std::size_t>(renamed - calls.begin()) + 1;
        ASSERT_NE(std::find(renamed, calls.end(), "fsync"), calls.end()) << writer.what << ": the folder's sync after the rename";
        for (size_t n = 1; n <= calls.size(); ++n) {
            SCOPED_TRACE(std::string(writer.what) + ", failing " + calls[n - 1] + " (call " + std::to_string(n) + ")");
            // A new folder for each failing call, so nothing left by one run can affect the next.
            TempDir dir;
            WriteWholeFile(dir.file("doc"), "old");
            bool written = n > placing;
            int error = 0;
            ostrel::test::RunWithFailure(static_cast<int>(n), ENOSPC, [&] { written = writer.write(dir, &error); });
            if (n <= placing) {
                EXPECT_FALSE(written);
                EXPECT_EQ(error, ENOSPC);
                EXPECT_EQ(ReadWholeFile(dir.file("doc")), "old");
                EXPECT_EQ(Left(dir), std::vector<std::string>{"doc"});
            } else {
                EXPECT_TRUE(written);
                EXPECT_TRUE(ReadWholeFile(dir.file("doc")) == kNewBytes);
            }
        }
    }
}

// The power goes at each call, or right after the write: the file is the
// old one or the new one, whole, and a write that answered true is on disk.
TEST(SafeFilesTest, APowerCutAnywhereLeavesTheOldOrTheNewFile) {
    TempDir probe;
    // The simulation needs extended attributes on the file system that holds the temporary
    // folders, so the test is skipped where they can't be used.
    if (!ostrel::test::PowerCutsWorkIn(probe.path())) GTEST_SKIP() << "no extended attributes here";
    using ostrel::test::PowerCutModel;
    for (PowerCutModel model : {PowerCutModel::LoseUnsyncedNames, PowerCutModel::LoseUnsyncedData}) {
        for (const Writer& writer : Writers()) {
            // No count of calls is needed: n grows until the writer finishes before its n-th call.
            // With three calls, n = 1 to 3 cut the write short and n = 4 is the completed one,
            // which ends the loop.
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(writer.what) + ", cut at call " + std::to_string(n) +
                             (model == PowerCutModel::LoseUnsyncedNames ? ", names lost" : ", data lost"));
                TempDir dir;
                WriteWholeFile(dir.file("doc"), "old");
                const bool reached = ostrel::test::RunWithFault(
                                         n, ostrel::test::Fault::PowerCut, [&] { writer.write(dir, nullptr); },
                                         dir.path(), model)
                                         .reached;
                const std::string now = ReadWholeFile(dir.file("doc"));
                if (reached) {
                    EXPECT_TRUE(now == "old" || now == kNewBytes) << now.size() << " bytes";
                } else {
                    // The write was complete when the power went, so the old file is no longer
                    // acceptable: the new bytes and their name must both have reached the disk.
                    EXPECT_TRUE(now == kNewBytes) << "a finished write did not last: " << now.size() << " bytes";
                    break;
                }
            }
        }
    }
}

}  // namespace
