// One backup cycle of a document that holds 200 MB of attachments, right
// after a 1 KB change of its veradure JSON:
// - the increment (the usual cycle while someone edits),
// - a full backup of the same document (the first cycle, or after the
//   latest copy was lost),
// - and `cp` of the document file as the peer.
// "written" is what the cycle puts on disk: the new backup file, the
// refreshed latest copy and index.json, read from the sizes of the files it
// leaves (copies made in the kernel do not show in /proc/self/io).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Archive/IndexedArchiver.h"
#include "Backup/AutoBackupManager.h"
#include "BenchSupport.h"
#include "Util/JsonUtils.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr int kAttachments = 4;
constexpr uint64_t kAttachmentSize = 50 * kMiB;

using bench::Buffer;
using bench::Pattern;
using bench::RunProgram;
using bench::TempFolder;

uint64_t SizeOf(const std::string& path) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// The veradure JSON of generation n: about 8 KB, of which 1 KB changes.
std::string Json(int n) {
    return "{\"fileVersion\":11,\"changed\":\"" + std::string(1024, static_cast<char>('a' + n % 26)) +
           "\",\"kept\":\"" + std::string(7 * 1024, 'k') + "\"}";
}

class Bench {
public:
    Bench() : folder_("ostrel-backup-bench"), root_(folder_.path()) {
        std::filesystem::create_directories(root_ + "/Special");
        document_ = root_ + "/Plan.ostrel";
        // The attachments once, in a base archive that each generation copies.
        const std::string empty = root_ + "/empty.idx";
        if (!IndexedArchiver::CreateArchive(empty, {"attachments", "veradure"})) std::abort();
        std::vector<ArchiveChange> changes;
        for (int i = 0; i < kAttachments; ++i) {
            const std::string id = "attachment" + std::to_string(i);
            changes.push_back(ArchiveChange::PutData({"attachments", id, id + ".bin"}, Buffer(Pattern(kAttachmentSize, i + 1))));
        }
        base_ = root_ + "/base.idx";
        if (!IndexedArchiver::CopyArchiveWithChanges(empty, base_, changes)) std::abort();
    }

    // The document as saved after its n-th edit.
    void Save(int n) {
        const std::string json = Json(n);
        ::unlink(document_.c_str());
        if (!IndexedArchiver::CopyArchivePuttingData(base_, document_, {"veradure", "veradure3.json", ""}, Buffer(json))) {
            std::abort();
        }
    }
    std::string Store() const { return root_ + "/Backup"; }
    void ClearStore() {
        std::error_code ec;
        std::filesystem::remove_all(Store(), ec);
    }
    // What one cycle wrote: the newest backup file, the latest copy and the index.
    uint64_t CycleBytes(AutoBackupManager& manager) {
        const std::optional<Json::Value> index = JsonParse(manager.GetBackupJsonData());
        if (!index || index->size() != 1) return 0;
        const Json::Value& entry = (*index)[index->getMemberNames()[0]];
        const Json::Value& files = JsonGetArray(entry, "backupFiles");
        const std::string guid = JsonGetString(entry, "guid");
        const std::string newest = JsonGetString(files[files.size() - 1], "fileName");
        return SizeOf(Store() + "/" + guid + "/" + newest) + SizeOf(Store() + "/" + guid + "/latest.ostrelBk") +
               SizeOf(Store() + "/index.json");
    }
    uint64_t NewestFileBytes(AutoBackupManager& manager) {
        const std::optional<Json::Value> index = JsonParse(manager.GetBackupJsonData());
        const Json::Value& entry = (*index)[index->getMemberNames()[0]];
        const Json::Value& files = JsonGetArray(entry, "backupFiles");
        return JsonGetUInt64(files[files.size() - 1], "fileSize");
    }

    TempFolder folder_;
    std::string root_;
    std::string document_;
    std::string base_;
};

// Cycles a minute apart, as the worker runs them, so that each backup file gets its own stamp.
AutoBackupTiming MinuteClock() {
    auto now = std::make_shared<int64_t>(1709650000);
    return {std::chrono::minutes(1), [now] { return *now += 60; }};
}

Bench& Shared() {
    static Bench bench;
    return bench;
}

void Report(benchmark::State& state, uint64_t written, uint64_t file) {
    state.counters["written_MB"] = static_cast<double>(written) / kMiB;
    state.counters["backup_file_KB"] = static_cast<double>(file) / 1024;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(SizeOf(Shared().document_)));
}

// The backup itself is timed; what it wrote is read with the clock stopped.
bool TimedBackup(benchmark::State& state, Bench& bench, AutoBackupManager& manager, uint64_t& written,
                 uint64_t& file) {
    if (!manager.BackupFile(bench.document_, bench.document_)) {
        state.SkipWithError("no backup made");
        return false;
    }
    state.PauseTiming();
    written = bench.CycleBytes(manager);
    file = bench.NewestFileBytes(manager);
    state.ResumeTiming();
    return true;
}

void BM_BackupCycleIncrement(benchmark::State& state) {
    Bench& bench = Shared();
    bench.ClearStore();
    AutoBackupManager manager(bench.Store(), bench.root_ + "/Special", false, MinuteClock());
    bench.Save(0);
    manager.BackupFile(bench.document_, bench.document_);  // the Full that starts the chain
    int generation = 1;
    uint64_t written = 0;
    uint64_t file = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.Save(generation++);
        state.ResumeTiming();
        if (!TimedBackup(state, bench, manager, written, file)) break;
    }
    Report(state, written, file);
}

void BM_BackupCycleFull(benchmark::State& state) {
    Bench& bench = Shared();
    uint64_t written = 0;
    uint64_t file = 0;
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.ClearStore();
        bench.Save(generation++);
        AutoBackupManager manager(bench.Store(), bench.root_ + "/Special", false, MinuteClock());
        state.ResumeTiming();
        if (!TimedBackup(state, bench, manager, written, file)) break;
    }
    Report(state, written, file);
}

void BM_CopyPeer_cp(benchmark::State& state) {
    Bench& bench = Shared();
    bench.Save(0);
    const std::string copy = bench.root_ + "/copy.ostrel";
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(copy.c_str());
        state.ResumeTiming();
        if (RunProgram({"cp", bench.document_, copy}) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    Report(state, SizeOf(copy), SizeOf(copy));
}

BENCHMARK(BM_BackupCycleIncrement)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_BackupCycleFull)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_CopyPeer_cp)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace
