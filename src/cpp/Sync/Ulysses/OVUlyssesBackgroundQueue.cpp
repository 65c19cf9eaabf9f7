/*
 * Keeps one list of tasks per level and runs them one at a time, from the lowest level that has
 * any. A new task goes to the end of its level, and ProcessNextTask runs the head, then removes it
 * and reports the counts. A task may add to the queue or empty it while it runs, so it holds its
 * place at the head until it returns. ProcessNextTask does not test the busy flag itself: the
 * caller must check IsBusy first.
 */
#include "Sync/Ulysses/OVUlyssesBackgroundQueue.h"

#include <utility>

#include "Util/Log.h"

const char* UlyssesLevelLabel(std::int32_t level) {
    switch (level) {
        case kUlyssesLevelAuthorize:
            return "Requesting authorization";
        case kUlyssesLevelVersion:
            return "Checking version";
        case kUlyssesLevelUpdateEarly:
        case kUlyssesLevelUpdate:
        case kUlyssesLevelUpdateLate:
            return "Updating";
        default:
            return "Reading";
    }
}

OVUlyssesBackgroundQueue::~OVUlyssesBackgroundQueue() = default;

bool OVUlyssesBackgroundQueue::AddTaskToQueue(std::int32_t level, OVUlyssesBackgroundTask task) {
    Level& list = tasksByLevel[level];
    if (task.key.empty()) {
        task.key = task.itemId;
    }
    // Keys are compared within one level, so the same key may wait at two levels. A rejected task
    // is not counted in addedCount, which keeps the progress fraction right.
    if (!list.keys.insert(task.key).second) {
        CoreLog("AddTaskToQueue(): aborting task with itemId " + task.itemId +
                " because one already exists with that ID");
        return false;
    }
    list.tasks.push_back(std::move(task));
    ++addedCount;
    return true;
}

void OVUlyssesBackgroundQueue::ProcessNextTask() {
    auto level = tasksByLevel.begin();
    while (level != tasksByLevel.end() && level->second.tasks.empty()) {
        ++level;
    }
    if (level == tasksByLevel.end()) {
        return;
    }
    const std::int32_t number = level->first;
    busy = true;
    runningLevel = number;
    // The entry stays at the head (so its key still rejects duplicates) while
    // its function, moved out, may append to this very list.
    const std::function<void()> run = std::move(level->second.tasks.front().run);
    if (run) {
        run();
    }
    Level& list = tasksByLevel[number];
    list.keys.erase(list.tasks.front().key);
    list.tasks.pop_front();
    ++processedCount;
    // Cleared before the callback, because the callback may pump the next task and would find the
    // queue busy.
    busy = false;
    if (progressCallback) {
        // The copy stays valid if the callback replaces itself or frees the queue; no member is
        // touched after the call.
        const ProgressCallback callback = progressCallback;
        callback(number, static_cast<std::int32_t>(processedCount), static_cast<std::int32_t>(addedCount));
    }
}

void OVUlyssesBackgroundQueue::RemoveAllTasks() {
    for (auto& [number, level] : tasksByLevel) {
        // ProcessNextTask pops the head once the running task returns, so that entry must survive.
        // With three entries at the running level, the last two go and the head stays.
        const std::size_t keep = busy && number == runningLevel ? 1 : 0;
        while (level.tasks.size() > keep) {
            level.keys.erase(level.tasks.back().key);
            level.tasks.pop_back();
        }
    }
}

bool OVUlyssesBackgroundQueue::HasPendingTasks() const {
    // Levels that are in none of the groups are not counted as pending.
    for (const std::vector<std::int32_t>& group : levelGroups) {
        if (CountTasksAtLevels(group) > 0) {
            return true;
        }
    }
    return false;
}

std::size_t OVUlyssesBackgroundQueue::CountTasksAtLevels(const std::vector<std::int32_t>& levels) const {
    std::size_t count = 0;
    for (const std::int32_t level : levels) {
        if (const auto found = tasksByLevel.find(level); found != tasksByLevel.end()) {
            count += found->second.tasks.size();
        }
    }
    return count;
}

void OVUlyssesBackgroundQueue::ResetCounters() {
    addedCount = 0;
    processedCount = 0;
}
