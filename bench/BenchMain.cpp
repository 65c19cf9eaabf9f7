// The benchmarks' entry point: they run on the kit's headless backend unless
// one installs the desktop's (the desktop benchmarks do).
#include <benchmark/benchmark.h>

#include "kit/headless/Backends.h"

int main(int argc, char** argv) {
    kit::headless::InstallBackends();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
