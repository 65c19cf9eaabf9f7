// Backups copy whole documents and compare them with the last backup: copy
// and compare a 200 MB file through the file-system service, each timed next
// to cp and cmp of the same file in the same iteration. The counter "ratio"
// is the service's time over the peer's (below 1 is faster).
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

void BM_CopyFile200MBAgainstCp(benchmark::State& state) {
    BenchFiles& files = Files();
    const std::string copy = files.scratch.file("copy");
    bench::TimeAgainstPeer(
        state, [&] { return gFileSystemDelegate->copyFile(files.source, copy); },
        [&] { return bench::RunProgram({"cp", files.source, copy}) == 0; },
        [&] { gFileSystemDelegate->removeFile(copy); });
}

void BM_FilesAreEqual200MBAgainstCmp(benchmark::State& state) {
    BenchFiles& files = Files();
    bench::TimeAgainstPeer(
        state, [&] { return gFileSystemDelegate->filesAreEqual(files.source, files.same); },
        [&] { return bench::RunProgram({"cmp", "-s", files.source, files.same}) == 0; }, [] {});
}

}  // namespace

BENCHMARK(BM_CopyFile200MBAgainstCp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FilesAreEqual200MBAgainstCmp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
