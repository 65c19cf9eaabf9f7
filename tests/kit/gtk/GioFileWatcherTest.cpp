// The GIO file watcher on real files beyond the contract all backends share
// (KitContract.h: rewrites, replaces, renames): folders, and an end that is
// immediate. Each test waits for the
// callbacks it expects, never for a fixed time.
#include "kit/gtk/GioFileWatcher.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/GLibTestMainQueue.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kit::FileChange;
using ostrel::test::RunMainContextUntil;
using ostrel::test::WriteWholeFile;

class GioFileWatcherTest : public testing::Test {
protected:
    // The callback keeps a reference to the list, so the list must outlive the watch; the tests
    // declare it first, and locals are destroyed in reverse order. The returned object is the
    // watch itself: letting it go ends the reports.
    std::unique_ptr<kit::FileWatcher::Watch> Watch(const std::string& path, std::vector<FileChange>& seen) {
        return watcher_.watch(path, 50ms, [&seen](const FileChange& change) { seen.push_back(change); });
    }
    static bool Wait(const std::vector<FileChange>& seen, std::size_t count) {
        // Waits for at least this many reports, because one rewrite may be reported more than
        // once. The ten seconds only bound a failing test.
        return RunMainContextUntil([&] { return seen.size() >= count; }, 10s);
    }

    ostrel::test::ScopedGLibMainQueue queue_;
    kit::GioFileWatcher watcher_;
    ostrel::test::TempDir dir_;
};

TEST_F(GioFileWatcherTest, AFolderCountsItsEntries) {
    const std::string package = dir_.file("Novel.scriv");
    std::filesystem::create_directories(package);
    std::vector<FileChange> seen;
    auto watch = Watch(package, seen);
    WriteWholeFile(package + "/Novel.scrivx", "<?xml?>");
    ASSERT_TRUE(Wait(seen, 1));
    // The report names the watched folder and not the entry created inside it.
    EXPECT_EQ(seen.back().path, package);
}

TEST_F(GioFileWatcherTest, AnEndedWatchIsNotCalledAgain) {
    const std::string file = dir_.file("doc.ostrel");
    WriteWholeFile(file, "one");
    std::vector<FileChange> probe;
    std::vector<FileChange> ended;
    std::vector<FileChange> kept;
    auto first = Watch(file, ended);
    auto second = Watch(file, kept);
    // The quick watch waits 1 ms where the other two wait 50 ms. Its report tells the test that
    // the write was noticed while the slower reports are still pending, which is the moment to end
    // the first watch.
    auto quick = watcher_.watch(file, 1ms, [&probe](const FileChange& change) { probe.push_back(change); });
    WriteWholeFile(file, "two");
    ASSERT_TRUE(Wait(probe, 1));  // the event has reached the watches; their deliveries are due
    first.reset();
    // The second watch has the same delay as the ended one, so once it has reported, the ended one
    // would have been due as well.
    ASSERT_TRUE(Wait(kept, 1));
    EXPECT_TRUE(ended.empty());
}

}  // namespace
