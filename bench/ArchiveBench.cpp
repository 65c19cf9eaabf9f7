// The indexed archive where users feel it:
// - saving the veradure JSON of a document that also holds 200 MB of
//   attachments, in place next to the same save made by copy (bytes written
//   per save, from /proc/self/io);
// - page requests: reading 500 members of a 5,000-member archive, next to
//   reading the same bytes straight from the file;
// - copying a 200 MB and a 1 GB archive with one change, next to `cp` of the
//   same file, each in a child process whose added peak memory is reported.
// The archives are made in a temporary folder once and removed at exit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Archive/IndexedArchiver.h"
#include "BenchSupport.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kJsonSize = 1 * kMiB;  // above the in-place slack, so that each save qualifies

using bench::Buffer;
using bench::BytesWritten;
using bench::Pattern;

bench::TempFolder& Temp() {
    static bench::TempFolder folder("ostrel-archive-bench");
    return folder;
}

// An archive of "attachments" (count members of memberSize bytes) and
// "veradure" (one JSON member of jsonSize bytes, put in place as a save would).
std::string MakeDocument(const std::string& name, int count, uint64_t memberSize, uint64_t jsonSize) {
    const std::string path = Temp().file(name);
    const std::string member = Temp().file(name + ".member");
    {
        std::ofstream out(member, std::ios::binary);
        const std::string bytes = Pattern(memberSize, 1);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<ArchiveChange> puts;
    for (int i = 0; i < count; ++i) {
        puts.push_back(ArchiveChange::PutFile({"attachments", "attachment-" + std::to_string(i), ""},
                                              "file" + std::to_string(i) + ".bin", member));
    }
    if (!IndexedArchiver::CreateArchive(path + ".empty", {"attachments", "veradure"}) ||
        !IndexedArchiver::CopyArchiveWithChanges(path + ".empty", path, puts) ||
        !IndexedArchiver::PutDataInPlace(path, {"veradure", "veradure3.json", ""}, Buffer(Pattern(jsonSize, 2)))) {
        std::abort();
    }
    std::remove(member.c_str());
    std::remove((path + ".empty").c_str());
    return path;
}

const std::string& Document200MB() {
    static const std::string path = MakeDocument("doc200", 20, 10 * kMiB, kJsonSize);
    return path;
}

void BM_JsonSaveInPlace_200MBDocument(benchmark::State& state) {
    const std::string& path = Document200MB();
    const ArchiveDataBuffer jsons[] = {Buffer(Pattern(kJsonSize, 3)), Buffer(Pattern(kJsonSize, 4))};
    uint64_t written = 0;
    size_t turn = 0;
    for (auto _ : state) {
        const uint64_t before = BytesWritten();
        if (!IndexedArchiver::PutDataInPlace(path, {"veradure", "veradure3.json", ""}, jsons[turn++ % 2])) {
            state.SkipWithError("the in-place save was refused");
            break;
        }
        written += BytesWritten() - before;
    }
    state.counters["bytes_written"] =
        benchmark::Counter(static_cast<double>(written), benchmark::Counter::kAvgIterations);
    state.counters["json_bytes"] = static_cast<double>(kJsonSize);
}

void BM_JsonSaveByCopy_200MBDocument(benchmark::State& state) {
    const std::string& path = Document200MB();
    const std::string spare = Temp().file("doc200.spare");
    const ArchiveDataBuffer json = Buffer(Pattern(kJsonSize, 5));
    uint64_t written = 0;
    for (auto _ : state) {
        const uint64_t before = BytesWritten();
        if (!IndexedArchiver::CopyArchivePuttingData(path, spare, {"veradure", "veradure3.json", ""}, json)) {
            state.SkipWithError("the copy failed");
            break;
        }
        written += BytesWritten() - before;
    }
    std::remove(spare.c_str());
    state.counters["bytes_written"] =
        benchmark::Counter(static_cast<double>(written), benchmark::Counter::kAvgIterations);
    state.counters["json_bytes"] = static_cast<double>(kJsonSize);
}

// 5,000 members of 1 to 4 KB in block "webapp", as a web-application archive.
constexpr int kMembers = 5000;
constexpr int kReads = 500;

const std::string& WebAppArchive() {
    static const std::string path = [] {
        const std::string p = Temp().file("webapp.idxar");
        std::vector<ArchiveChange> puts;
        for (int i = 0; i < kMembers; ++i) {
            ArchiveDataBuffer page = Buffer(Pattern(1024 + (i * 37) % 3072, i));
            page.SetName("page" + std::to_string(i) + ".js");
            puts.push_back(ArchiveChange::PutData({"webapp", "static/js/page" + std::to_string(i) + ".js", ""}, page));
        }
        if (!IndexedArchiver::CreateArchive(p + ".empty", {"webapp"}) ||
            !IndexedArchiver::CopyArchiveWithChanges(p + ".empty", p, puts)) {
            std::abort();
        }
        std::remove((p + ".empty").c_str());
        return p;
    }();
    return path;
}

void BM_PageRead_500Of5000Members(benchmark::State& state) {
    const std::string& path = WebAppArchive();
    for (auto _ : state) {
        for (int i = 0; i < kMembers; i += kMembers / kReads) {
            ArchiveDataBuffer page =
                IndexedArchiver::ReadFile(path, {"webapp", "static/js/page" + std::to_string(i) + ".js", ""});
            benchmark::DoNotOptimize(page.Data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}

// The floor: open the file and read the member's bytes at a known offset.
void BM_PageRead_PlainFileReadPeer(benchmark::State& state) {
    const std::string& path = WebAppArchive();
    const std::vector<ArchiveFileListing> rows = IndexedArchiver::ListFiles(path);
    for (auto _ : state) {
        for (int i = 0; i < kMembers; i += kMembers / kReads) {
            std::ifstream in(path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(rows[i].offset));
            std::string bytes(rows[i].storedSize, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}

const std::string& Document1GB() {
    static const std::string path = MakeDocument("doc1g", 100, 10 * kMiB, 64 * 1024);
    return path;
}

// The copy with one change next to `cp` of the same file, in the same
// iteration, each after the disk settled: a document of 200 MB and one of
// 1 GB, whose peak memory must be the same.
void BM_CopyWithOneChange(benchmark::State& state) {
    const std::string& document = state.range(0) == 200 ? Document200MB() : Document1GB();
    const std::string copy = Temp().file("copy");
    const std::string json = Pattern(64 * 1024, 9);
    bench::RunAgainstPeer(
        state, Temp().path(),
        [&] {
            return IndexedArchiver::CopyArchivePuttingData(document, copy, {"veradure", "veradure3.json", ""},
                                                           Buffer(json));
        },
        [&] { return bench::RunProgram({"cp", document, copy}) == 0; }, [&] { std::remove(copy.c_str()); });
    std::remove(copy.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(document)));
}

// An archive of many blocks of one member each, listed whole: the cost
// grows with the blocks, not with their square.
void BM_ListManyBlocks(benchmark::State& state) {
    const int blocks = static_cast<int>(state.range(0));
    const std::string path = Temp().file("blocks" + std::to_string(blocks));
    std::vector<std::string> names;
    std::vector<ArchiveChange> puts;
    for (int i = 0; i < blocks; ++i) {
        names.push_back("block" + std::to_string(i));
        puts.push_back(ArchiveChange::PutData({names.back(), "member", ""}, Buffer("m")));
    }
    if (!IndexedArchiver::CreateArchive(path + ".empty", names) ||
        !IndexedArchiver::CopyArchiveWithChanges(path + ".empty", path, puts)) {
        std::abort();
    }
    std::remove((path + ".empty").c_str());
    for (auto _ : state) {
        if (IndexedArchiver::ListFiles(path).size() != static_cast<size_t>(blocks)) state.SkipWithError("listing");
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * blocks);
}

}  // namespace

BENCHMARK(BM_ListManyBlocks)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JsonSaveInPlace_200MBDocument)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_JsonSaveByCopy_200MBDocument)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PageRead_500Of5000Members)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageRead_PlainFileReadPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWithOneChange)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
