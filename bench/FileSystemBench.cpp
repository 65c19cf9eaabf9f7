// Backups copy whole documents and compare them with the last backup: copy
// and compare a 200 MB file through the file-system service, each timed next
// to cp and cmp of the same file in the same iteration. The counter "ratio"
// is the service's time over the peer's (below 1 is faster).
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "Platform/OVFileSystemDelegate.h"

extern char** environ;

namespace {

constexpr std::size_t kFileSize = 200u * 1024 * 1024;

class BenchFiles {
public:
    BenchFiles() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ostrel-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        source = folder + "/source";
        same = folder + "/same";
        std::string bytes(kFileSize, '\0');
        std::mt19937_64 rng(11);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t v = rng();
            for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<char>(v >> (8 * b));
        }
        if (!gFileSystemDelegate->writeTextFile(source, bytes) || !gFileSystemDelegate->writeTextFile(same, bytes)) {
            std::abort();
        }
    }
    ~BenchFiles() { gFileSystemDelegate->removeDirectory(folder); }

    std::string folder, source, same;
};

BenchFiles& Files() {
    static BenchFiles files;
    return files;
}

// The exit status of the program, or -1 when it could not be run.
int Run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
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
    const std::string copy = files.folder + "/copy";
    TimeAgainstPeer(
        state, [&] { return gFileSystemDelegate->copyFile(files.source, copy); },
        [&] { return Run({"cp", files.source, copy}) == 0; },
        [&] { gFileSystemDelegate->removeFile(copy); });
}

void BM_FilesAreEqual200MBAgainstCmp(benchmark::State& state) {
    BenchFiles& files = Files();
    TimeAgainstPeer(
        state, [&] { return gFileSystemDelegate->filesAreEqual(files.source, files.same); },
        [&] { return Run({"cmp", "-s", files.source, files.same}) == 0; }, [] {});
}

}  // namespace

BENCHMARK(BM_CopyFile200MBAgainstCp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FilesAreEqual200MBAgainstCmp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
