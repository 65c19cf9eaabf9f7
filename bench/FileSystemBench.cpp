// Backups copy whole documents and compare them with the last backup: copy
// and compare a 200 MB file through the file-system service, each timed next
// to cp and cmp of the same file in the same iteration. The counter "ratio"
// is the service's time over the peer's (below 1 is faster).
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "Platform/OVFileSystemDelegate.h"

namespace {

constexpr std::size_t kFileSize = 200u * 1024 * 1024;

class BenchFiles {
public:
    BenchFiles() {
        const std::string bytes = bench::Pattern(kFileSize, 11);
        if (!gFileSystemDelegate->writeTextFile(source, bytes) || !gFileSystemDelegate->writeTextFile(same, bytes)) {
            std::abort();
        }
    }

    bench::TempFolder scratch{"ostrel-bench"};
    std::string source = scratch.file("source");
    std::string same = scratch.file("same");
};

BenchFiles& Files() {
    static BenchFiles files;
    return files;
}

template <typename Ours, typename Peer>
void TimeAgainstPeer(benchmark::State& state, Ours ours, Peer peer, const std::function<void()>& between) {
    using Clock = std::chrono::steady_clock;
    double oursTotal = 0;
    double peerTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        bool oursOk = ours();
        auto middle = Clock::now();
        between();
        auto peerStart = Clock::now();
        bool peerOk = peer();
        auto end = Clock::now();
        between();
        if (!oursOk || !peerOk) {
            state.SkipWithError("an operation failed");
            break;
        }
        double oursSeconds = std::chrono::duration<double>(middle - start).count();
        oursTotal += oursSeconds;
        peerTotal += std::chrono::duration<double>(end - peerStart).count();
        state.SetIterationTime(oursSeconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    state.counters["peer_ms"] = benchmark::Counter(peerTotal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
}

void BM_CopyFile200MBAgainstCp(benchmark::State& state) {
    BenchFiles& files = Files();
    const std::string copy = files.scratch.file("copy");
    TimeAgainstPeer(
        state, [&] { return gFileSystemDelegate->copyFile(files.source, copy); },
        [&] { return bench::RunProgram({"cp", files.source, copy}) == 0; },
        [&] { gFileSystemDelegate->removeFile(copy); });
}

void BM_FilesAreEqual200MBAgainstCmp(benchmark::State& state) {
    BenchFiles& files = Files();
    TimeAgainstPeer(
        state, [&] { return gFileSystemDelegate->filesAreEqual(files.source, files.same); },
        [&] { return bench::RunProgram({"cmp", "-s", files.source, files.same}) == 0; }, [] {});
}

}  // namespace

BENCHMARK(BM_CopyFile200MBAgainstCp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FilesAreEqual200MBAgainstCmp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
