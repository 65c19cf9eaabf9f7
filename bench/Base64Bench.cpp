// The whole veradure JSON is Base64-encoded on every send to the page: encode
// and decode 50 MB, next to a plain copy of the same buffer.
#include <string>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "Util/Base64.h"

namespace {

constexpr std::size_t kSize = 50u * 1024 * 1024;

const std::string& Input() {
    static const std::string input = bench::Pattern(kSize, 7);
    return input;
}

void BM_Copy50MB(benchmark::State& state) {
    const std::string& input = Input();
    for (auto _ : state) {
        // A new buffer each time, as the codec's results are.
        std::string copy(input);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Base64Encode50MB(benchmark::State& state) {
    const std::string& input = Input();
    for (auto _ : state) {
        std::string text = Base64EncodeString(input);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Base64Decode50MB(benchmark::State& state) {
    const std::string text = Base64EncodeString(Input());
    for (auto _ : state) {
        std::string bytes = Base64DecodeString(text);
        benchmark::DoNotOptimize(bytes.data());
    }
    // Measured against the decoded size, as the copy is.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

}  // namespace

BENCHMARK(BM_Copy50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode50MB)->Unit(benchmark::kMillisecond);
