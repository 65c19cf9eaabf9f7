// JsonParse reads every page push (the whole veradure JSON) and every stored
// index; measured next to jsoncpp's own reader on the same 10 MB text.
#include <string>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "Util/JsonUtils.h"

namespace {

// Built on the first call, which both benchmarks make before their timed loops, and shared so that
// they read identical text.
const std::string& VeradureJson() {
    static const std::string text = [] {
        Json::Value items(Json::arrayValue);
        for (int i = 0; items.size() < 40000; ++i) {
            Json::Value item(Json::objectValue);
            // The last four digits run from 1000 to 9999, which keeps each id at 36 characters.
            // They repeat after 9,000 items: item 9000 has the id of item 0.
            item["id"] = "3F2504E0-4F89-11D3-9A0C-0305E82C" + std::to_string(1000 + i % 9000);
            item["title"] = "Item number " + std::to_string(i) + " with a longer title \u00e9";
            item["start"] = 1.5 * i;
            item["end"] = i * 3;
            item["keywords"].append("alpha");
            item["keywords"].append("beta");
            // The newline and the quotes are written as escapes, so the readers must also take the
            // slower path for strings.
            item["notes"] = "Line one\nLine \"two\" with some text to carry along";
            item["visible"] = (i % 2) == 0;
            items.append(item);
        }
        Json::Value root(Json::objectValue);
        root["items"] = items;
        return Json::FastWriter().write(root);
    }();
    return text;
}

void BM_JsonParse(benchmark::State& state) {
    const std::string& text = VeradureJson();
    for (auto _ : state) {
        // The value is made and destroyed within each iteration, so freeing the tree is part of
        // the time, as in the jsoncpp loop.
        auto value = JsonParse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsoncppReader(benchmark::State& state) {
    const std::string& text = VeradureJson();
    for (auto _ : state) {
        Json::Value value;
        Json::Reader reader;
        benchmark::DoNotOptimize(reader.parse(text, value));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncppReader)->Unit(benchmark::kMillisecond);
