// One backup cycle of a document that holds 200 MB (and 1 GB) of
// attachments, right after a 1 KB change of its veradure JSON: the increment
// (the usual cycle while someone edits), next to a full backup of the same
// document (the first cycle, or one after the latest copy was lost) in the
// same iteration, each in a child process after the disk settled.
// "written_MiB" is what the cycle had the disk take: the pages of the new
// backup file, of the latest copy and of index.json that it dirtied.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Archive/IndexedArchiver.h"
#include "Backup/AutoBackupManager.h"
#include "BenchSupport.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kAttachmentSize = 50 * kMiB;

using bench::Buffer;
using bench::Pattern;
using bench::TempFolder;

// The veradure JSON of generation n: about 8 KB, of which 1 KB changes.
std::string Json(int n) {
    return "{\"fileVersion\":11,\"changed\":\"" + std::string(1024, static_cast<char>('a' + n % 26)) +
           "\",\"kept\":\"" + std::string(7 * 1024, 'k') + "\"}";
}

class Bench {
public:
    explicit Bench(int attachments) : folder_("ostrel-backup-bench"), root_(folder_.path()) {
        std::filesystem::create_directories(root_ + "/Special");
        document_ = root_ + "/Plan.ostrel";
        // The attachments once, in a base archive that each generation copies.
        const std::string empty = root_ + "/empty.idx";
        if (!IndexedArchiver::CreateArchive(empty, {"attachments", "veradure"})) std::abort();
        std::vector<ArchiveChange> changes;
        for (int i = 0; i < attachments; ++i) {
            const std::string id = "attachment" + std::to_string(i);
            changes.push_back(
                ArchiveChange::PutData({"attachments", id, id + ".bin"}, Buffer(Pattern(kAttachmentSize, i + 1))));
        }
        base_ = root_ + "/base.idx";
        if (!IndexedArchiver::CopyArchiveWithChanges(empty, base_, changes)) std::abort();
    }

    // The document as saved after its n-th edit.
    void Save(int n) {
        ::unlink(document_.c_str());
        if (!IndexedArchiver::CopyArchivePuttingData(base_, document_, {"veradure", "veradure3.json", ""},
                                                     Buffer(Json(n)))) {
            std::abort();
        }
    }
    void Clear(const std::string& store) {
        std::error_code ec;
        std::filesystem::remove_all(store, ec);
    }
    // One cycle's backup of the document, as the worker makes it, a minute after the last.
    bool Backup(const std::string& store, int minute) {
        AutoBackupManager manager(store, root_ + "/Special", false,
                                  {std::chrono::minutes(1), [minute] { return int64_t{1709650000} + 60 * minute; }});
        return manager.BackupFile(document_, document_);
    }

    TempFolder folder_;
    std::string root_;
    std::string document_;
    std::string base_;
};

Bench& Shared(int64_t megabytes) {
    static Bench small(4);
    if (megabytes != 1000) return small;
    static Bench large(20);
    return large;
}

void BM_BackupCycleAfterAJsonChange(benchmark::State& state) {
    Bench& bench = Shared(state.range(0));
    const std::string chain = bench.root_ + "/Backup";
    const std::string fresh = bench.root_ + "/FreshBackup";
    bench.Clear(chain);
    bench.Save(0);
    if (!bench.Backup(chain, 0)) std::abort();  // the Full that starts the chain
    int generation = 1;
    bench::RunAgainstPeer(
        state, bench.root_, [&] { return bench.Backup(chain, generation); },
        [&] { return bench.Backup(fresh, generation); },
        [&] { bench.Save(++generation); },
        [&] { bench.Clear(fresh); });
    state.counters["document_MiB"] =
        static_cast<double>(std::filesystem::file_size(bench.document_)) / static_cast<double>(kMiB);
    bench.Clear(chain);
    bench.Clear(fresh);
}

// The maintenance pass over an index of many entries, half of them of
// foreign documents (they go): the cost grows with the entries, not with
// their square.
void BM_MaintenancePassOfALargeIndex(benchmark::State& state) {
    const int64_t entries = state.range(0);
    TempFolder folder("ostrel-index-bench");
    const std::string store = folder.path() + "/Backup";
    std::filesystem::create_directories(store);
    std::string index = "{";
    for (int64_t i = 0; i < entries; ++i) {
        char guid[48];
        std::snprintf(guid, sizeof guid, "0A1B2C3D-0000-4000-8000-%012llx", static_cast<unsigned long long>(i));
        index += std::string(i == 0 ? "" : ",") + "\"" + guid + "\": {\"guid\": \"" + guid +
                 "\", \"originalFilePath\": \"/docs/" + std::to_string(i) + (i % 2 == 0 ? ".ostrel" : ".other") +
                 "\", \"latestBackupDate\": \"\", \"latestBackupFileSize\": 0, \"backupFiles\": []}";
    }
    index += "}";
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::ofstream(store + "/index.json") << index;
        }
        AutoBackupManager manager(store, folder.path(), false);
        state.ResumeTiming();
        manager.MaintainBackups();
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

}  // namespace

BENCHMARK(BM_MaintenancePassOfALargeIndex)->Arg(15000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer is the full cycle of the same document.
BENCHMARK(BM_BackupCycleAfterAJsonChange)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
