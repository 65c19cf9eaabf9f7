// The task queue and the note reader on their own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sync/Ulysses/OVUlyssesBackgroundQueue.h"
#include "Sync/Ulysses/OVUlyssesEngine.h"
#include "Sync/Ulysses/UlyssesNotes.h"
#include "support/CapturedLog.h"
#include "support/GccFalsePositives.h"

namespace {

// Tasks go in at levels 4, 0, 4, 3, 4 and 9, so neither the order of adding nor the order of names
// would give the expected run.
TEST(UlyssesQueue, RunsLowestLevelFirstAndDropsDuplicatesOfALevel) {
    OVUlyssesBackgroundQueue queue;
    std::vector<std::string> ran;
    std::vector<std::vector<int>> progress;
    queue.SetProgressCallback([&](int level, int processed, int added) { progress.push_back({level, processed, added}); });
    const auto task = [&](const std::string& id) { return OVUlyssesBackgroundTask{id, [&ran, id] { ran.push_back(id); }, {}}; };

    ostrel::test::CapturedLog log;
    EXPECT_TRUE(queue.AddTaskToQueue(4, task("read-1")));
    EXPECT_TRUE(queue.AddTaskToQueue(0, task("authorize")));
    EXPECT_FALSE(queue.AddTaskToQueue(0, task("authorize")));
    // Duplicates are judged within one level, so authorize is accepted at 4 while it still waits
    // at 0.
    EXPECT_TRUE(queue.AddTaskToQueue(4, task("authorize")));
    EXPECT_TRUE(queue.AddTaskToQueue(3, task("a-move")));
    EXPECT_TRUE(queue.AddTaskToQueue(4, task("read-2")));
    EXPECT_TRUE(queue.AddTaskToQueue(9, task("never")));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "AddTaskToQueue(): aborting task with itemId authorize because one already exists "
                               "with that ID"});
    EXPECT_EQ(queue.CountTasksAtLevels({4}), 3u);

    while (queue.HasPendingTasks()) {
        queue.ProcessNextTask();
    }
    // Level 0, then 3, then 4, where the three tasks keep the order in which they were added.
    EXPECT_EQ(ran, (std::vector<std::string>{"authorize", "a-move", "read-1", "authorize", "read-2"}));
    // Seven adds less the one refused make 6 added, the level 9 task among them, which is why the
    // last report stops at 5 of 6.
    EXPECT_EQ(progress.front(), (std::vector<int>{0, 1, 6}));
    EXPECT_EQ(progress.back(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(queue.CountTasksAtLevels({9}), 1u) << "a level outside 0 to 7 never counts as pending";

    // Once run, an id may be queued again.
    EXPECT_TRUE(queue.AddTaskToQueue(0, task("authorize")));
}

// A false positive of GCC 12 on the task names (support/GccFalsePositives.h).
OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
TEST(UlyssesQueue, ATaskMayAddToItsOwnLevelWhileItRuns) {
    OVUlyssesBackgroundQueue queue;
    std::vector<std::string> ran;
    ostrel::test::CapturedLog quiet;
    for (int i = 0; i < 3; ++i) {
        queue.AddTaskToQueue(4, {"t" + std::to_string(i), [&, i] {
                                     ran.push_back("t" + std::to_string(i));
                                     // Enough to move a vector's storage; the running task stays valid.
                                     for (int k = 0; k < 64; ++k) {
                                         queue.AddTaskToQueue(4, {"t" + std::to_string(i) + "-" + std::to_string(k),
                                                                  [] {}, {}});
                                     }
                                     EXPECT_FALSE(queue.AddTaskToQueue(4, {"t" + std::to_string(i), [] {}, {}}))
                                         << "the running task still holds its key";
                                     EXPECT_TRUE(queue.IsBusy());
                                 },
                                 {}});
    }
    queue.ProcessNextTask();
    queue.ProcessNextTask();
    // The 64 tasks that t0 adds go behind t1 and t2, so the second call runs t1.
    EXPECT_EQ(ran, (std::vector<std::string>{"t0", "t1"}));
    // Three from the loop and 64 from each of the two tasks that ran; the refused adds of t0 and
    // t1 are not counted.
    EXPECT_EQ(queue.AddedCount(), 3u + 128u);
    EXPECT_FALSE(queue.IsBusy());
}
OSTREL_GCC_FALSE_POSITIVE_END

TEST(UlyssesQueue, PropertyTasksHaveKeysOfTheirOwn) {
    OVUlyssesBackgroundQueue queue;
    const auto add = [&queue](const std::string& itemId, const std::string& key) {
        return queue.AddTaskToQueue(3, {itemId, [] {}, key});
    };
    EXPECT_TRUE(add("a-move", ""));
    // Same item id and level as before, but a key of its own, so a sheet's move and its property
    // named move can wait side by side.
    EXPECT_TRUE(add("a-move", OVUlyssesEngine::PropertyTaskKey("a", "move")));
    EXPECT_TRUE(add("a-prop-move", OVUlyssesEngine::PropertyTaskKey("a-prop", "move")));
    // Sheet a-prop with property move and sheet a with property prop-move both join to
    // a-prop-move, so the key must keep the two parts apart.
    EXPECT_TRUE(add("a-prop-move", OVUlyssesEngine::PropertyTaskKey("a", "prop-move")));
    ostrel::test::CapturedLog quiet;
    EXPECT_FALSE(add("a-move", OVUlyssesEngine::PropertyTaskKey("a", "move")));
}

TEST(UlyssesNotes, ReadsAPropertyFromTheFirstLineOfANote) {
    struct Case {
        std::string note;
        std::optional<std::pair<std::string, std::string>> property;
    };
    // The split falls at the first colon that has a character before it: ":only first" has none,
    // while "::x" splits at index 1 into ":" and "x". Name and value are trimmed, but a value
    // keeps its inner line breaks. The colon must stand in the first line, so an empty first line
    // gives no property.
    const std::vector<Case> cases = {
        {"Status: Done", {{"Status", "Done"}}},
        {"  Due date :  1 May\n", {{"Due date", "1 May"}}},
        {"a: b: c", {{"a", "b: c"}}},
        {"Plan: first line\nsecond line", {{"Plan", "first line\nsecond line"}}},
        {"Plan:\r\nwhole\r\n", {{"Plan", "whole"}}},
        {" : value", {{"", "value"}}},
        {"::x", {{":", "x"}}},
        {"title: Other", {{"title", "Other"}}},
        {"no colon here\nlater: line", std::nullopt},
        {"\nStatus: Done", std::nullopt},
        {":only first", std::nullopt},
        {"plain", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseNoteProperty(c.note), c.property) << c.note;
    }
    // Linear: a first line far longer than any stack a regular expression would use.
    const std::string longName(2'000'000, 'n');
    EXPECT_EQ(ParseNoteProperty(longName + ": v")->first.size(), longName.size());
    EXPECT_FALSE(ParseNoteProperty(longName).has_value());
}

TEST(UlyssesNotes, WritesNotesThatReadBackAsTheSameProperty) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Status", "Done"}, {"Plan", "line one\nline two"}, {"Empty", ""}, {"Windows", "a\r\nb"}}) {
        EXPECT_TRUE(IsWritablePropertyName(name));
        EXPECT_EQ(ParseNoteProperty(NoteTextForProperty(name, value)), std::make_pair(name, value)) << name;
    }
    // A value of several lines starts below the name, a single line stays beside it; reading trims
    // the break or space after the colon, so both come back unchanged.
    EXPECT_EQ(NoteTextForProperty("Plan", "a\nb"), "Plan:\na\nb");
    EXPECT_EQ(NoteTextForProperty("Status", "Done"), "Status: Done");
    // Such names would not survive reading: "a:b" would come back as "a", a line break ends the
    // first line before the colon, outer blanks are trimmed, and an empty name leaves nothing
    // before the colon.
    for (const std::string name : {"", "a:b", "two\nlines", " padded", "cr\r"}) {
        EXPECT_FALSE(IsWritablePropertyName(name)) << name;
    }
}

}  // namespace
