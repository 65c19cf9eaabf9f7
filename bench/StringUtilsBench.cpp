// Whole documents pass through the UTF-8 repair (XML input) and the text
// splitting and replacing helpers: 10 MB of mixed text, next to a plain copy.
#include <string>

#include <benchmark/benchmark.h>

#include "Util/StringUtils.h"

namespace {

constexpr std::size_t kSize = 10u * 1024 * 1024;

// The text is built on the first call and then shared as a const reference, so all the benchmarks
// work on identical bytes.
const std::string& Text() {
    static const std::string text = [] {
        // Lines of ASCII words with accented letters, a euro sign and an emoji.
        const std::string line = "The veradure \xC3\xA9v\xC3\xA9nement costs 5 \xE2\x82\xAC & more \xF0\x9F\x98\x80 <ok>\n";
        std::string t;
        // The loop stops at the first whole line at or past kSize. With 54-byte lines that is
        // 194,181 lines or 10,485,774 bytes, 14 over, so the extra line of room avoids a
        // reallocation.
        t.reserve(kSize + line.size());
        while (t.size() < kSize) t += line;
        return t;
    }();
    return text;
}

// The floor for the others: one allocation and one pass over the bytes.
void BM_TextCopy10MB(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy(Text());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

void BM_SanitizeUtf8_10MB(benchmark::State& state) {
    for (auto _ : state) {
        std::string clean = SanitizeUtf8(Text());
        benchmark::DoNotOptimize(clean.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

void BM_ReplaceAll10MB(benchmark::State& state) {
    for (auto _ : state) {
        // ReplaceAll edits its argument, so each round needs a fresh copy. That copy is timed too;
        // compare with BM_TextCopy10MB to see the replacement's own share.
        std::string copy(Text());
        ReplaceAll(copy, "\n", "\r\n");
        benchmark::DoNotOptimize(copy.data());
    }
    // Throughput counts input bytes, not the output, which has one more byte per line.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

void BM_SplitLines10MB(benchmark::State& state) {
    for (auto _ : state) {
        auto lines = SplitLines(Text());
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

// Every line holds an ampersand and both angle brackets, so escaping has work throughout.
void BM_XmlEscape10MB(benchmark::State& state) {
    for (auto _ : state) {
        std::string escaped = XmlEscape(Text());
        benchmark::DoNotOptimize(escaped.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

}  // namespace

BENCHMARK(BM_TextCopy10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SanitizeUtf8_10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitLines10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlEscape10MB)->Unit(benchmark::kMillisecond);
