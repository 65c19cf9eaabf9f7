// The replace a save makes of the user's file, under faults: a file-size
// limit (the write fails, or the kernel ends the process mid-write) and a
// process killed at any point of a run of saves. The file is always the old
// document or a new one, whole, and the next good save leaves no temporaries.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "App/DocumentFileReplace.h"
#include "kit/Document.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ReadWholeFile;
using ostrel::test::WriteWholeFile;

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
        if (name.rfind(".plan.ostrel.", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(DocumentFileReplaceTest, TheCopyIsStampedAndItsDateReadBack) {
    ostrel::test::TempDir dir;
    WriteWholeFile(dir.file("archive"), "new document");
    WriteWholeFile(dir.file("plan.ostrel"), "old document");
    ASSERT_EQ(::chmod(dir.file("plan.ostrel").c_str(), 0640), 0);
    const auto stamp = std::chrono::system_clock::now() - std::chrono::hours(1);
    const auto written = ReplaceFileWithCopy(dir.file("archive"), dir.file("plan.ostrel"), stamp);
    ASSERT_TRUE(written);
    EXPECT_EQ(written, kit::FileModificationDate(dir.file("plan.ostrel")));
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

TEST(DocumentFileReplaceTest, AFileSizeLimitLeavesTheOldDocument) {
    ostrel::test::TempDir dir;
    const std::string old = Bytes(4096, 1);
    WriteWholeFile(dir.file("archive"), Bytes(1 << 20, 2));
    for (const bool killedByTheLimit : {false, true}) {
        SCOPED_TRACE(killedByTheLimit ? "ended by SIGXFSZ" : "EFBIG");
        WriteWholeFile(dir.file("plan.ostrel"), old);
        const auto outcome = ostrel::test::RunWithFileSizeLimit(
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
        for (const std::string& name : Leftovers(dir.path())) std::filesystem::remove(dir.file(name));
    }
    // Under a limit that fits, the same save goes through.
    const auto fits = ostrel::test::RunWithFileSizeLimit(4 << 20, [&] {
        return ReplaceFileWithCopy(dir.file("archive"), dir.file("plan.ostrel"), std::chrono::system_clock::now())
            .has_value();
    });
    EXPECT_TRUE(fits.answer);
    EXPECT_EQ(ReadWholeFile(dir.file("plan.ostrel")), ReadWholeFile(dir.file("archive")));
}

TEST(DocumentFileReplaceTest, AProcessKilledDuringSavesLeavesAWholeDocument) {
    ostrel::test::TempDir dir;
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
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                ReplaceFileWithCopy(dir.file(i % 2 ? "b" : "a"), dir.file("plan.ostrel"), std::chrono::system_clock::now());
            }
        }
        int seen = 0;
        alignas(inotify_event) char buffer[4096];
        while (seen < kill) {
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                ++seen;
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(watch);
        const std::string now = ReadWholeFile(dir.file("plan.ostrel"));
        EXPECT_TRUE(now == old || now == a || now == b) << "a torn document of " << now.size() << " bytes";
        // The next good save clears what the killed one left beside the document.
        ASSERT_TRUE(ReplaceFileWithCopy(dir.file("a"), dir.file("plan.ostrel"), std::chrono::system_clock::now()));
        EXPECT_TRUE(Leftovers(dir.path()).empty());
    }
}

}  // namespace
