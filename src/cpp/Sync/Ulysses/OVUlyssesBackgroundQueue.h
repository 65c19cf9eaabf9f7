#pragma once
// The levelled task queue of one Ulysses engine: lowest level first, first
// in, first out within a level, one task at a time. A task whose key is
// already queued at its level is dropped. Despite the name nothing runs in
// the background: tasks run on the main thread, from the engine's pump.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

enum OVUlyssesBackgroundTaskLevel : std::int32_t {
    kUlyssesLevelAuthorize = 0,
    kUlyssesLevelVersion = 1,
    kUlyssesLevelUpdateEarly = 2,
    kUlyssesLevelUpdate = 3,
    kUlyssesLevelRead = 4,
    kUlyssesLevelUpdateLate = 5,
};

// "Requesting authorization", "Checking version", "Updating" or "Reading".
const char* UlyssesLevelLabel(std::int32_t level);

struct OVUlyssesBackgroundTask {
    // What the duplicate test compares; names the task in the log otherwise.
    std::string itemId;
    std::function<void()> run;
    // Kept apart from itemId so that keys of different kinds of task never meet
    // ("" means itemId itself).
    std::string key;
};

class OVUlyssesBackgroundQueue {
public:
    using ProgressCallback = std::function<void(std::int32_t level, std::int32_t processed, std::int32_t added)>;

    virtual ~OVUlyssesBackgroundQueue();

    // False when a task with the same key is queued at that level already.
    bool AddTaskToQueue(std::int32_t level, OVUlyssesBackgroundTask task);
    void ProcessNextTask();
    // Drops every queued task; a task that is running stays until it ends.
    void RemoveAllTasks();
    bool HasPendingTasks() const;
    std::size_t CountTasksAtLevels(const std::vector<std::int32_t>& levels) const;
    bool IsBusy() const { return busy; }
    void ResetCounters();
    void SetProgressCallback(ProgressCallback callback) { progressCallback = std::move(callback); }

    std::uint32_t AddedCount() const { return addedCount; }
    std::uint32_t ProcessedCount() const { return processedCount; }

private:
    struct Level {
        std::deque<OVUlyssesBackgroundTask> tasks;
        std::unordered_set<std::string> keys;
    };

    std::map<std::int32_t, Level> tasksByLevel;
    std::uint32_t addedCount = 0;
    std::uint32_t processedCount = 0;
    bool busy = false;
    std::int32_t runningLevel = 0;
    ProgressCallback progressCallback;
    std::vector<std::vector<std::int32_t>> levelGroups{{0, 1}, {3, 5}, {4, 2, 6, 7}};
};

using OVLegacyUlyssesBackgroundQueue = OVUlyssesBackgroundQueue;
