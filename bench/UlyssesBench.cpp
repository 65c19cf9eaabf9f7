// The Ulysses engine's own work on a large library, without the round trips:
// a manuscript read (the recursive folder answer and every sheet's answer
// turned into the representation the page gets) and the diff of 500 changes
// into queued commands. Each is measured next to its floor in the same run:
// parsing the answers and writing the result (read), parsing the page's
// representation (diff). Sizes grow from 500 to 50,000 sheets, 25 to a group.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "Sync/Ulysses/OVUlyssesManager.h"
#include "Util/JsonUtils.h"
#include "kit/Workspace.h"

namespace {

// Opens nothing and never answers: the first command of a diff stays out,
// the rest stay queued.
class SilentWorkspace : public kit::Workspace {
public:
    void openUri(const std::string&, Completion) override {}
    void openFile(const std::string&, Completion) override {}
    bool hasHandlerForScheme(const std::string&) const override { return true; }
    bool fileIsOfContentType(const std::string&, const std::vector<std::string>&) const override { return false; }
};

// prefix + n, written so that GCC 12's overlap warning has nothing to see.
std::string Named(const char* prefix, int n) {
    std::string name(prefix);
    name.append(std::to_string(n));
    return name;
}

struct Library {
    std::string itemText;                                     // the "get-item" answer of the root
    std::vector<std::pair<std::string, std::string>> sheets;  // id, "read-sheet" answer
};

const Library& MakeLibrary(int sheetCount) {
    static std::map<int, Library> made;
    if (auto found = made.find(sheetCount); found != made.end()) return found->second;
    Library& library = made[sheetCount];
    Json::Value root(Json::objectValue);
    root["identifier"] = "ROOT";
    root["hasLifetimeIdentifier"] = true;
    root["type"] = "group";
    root["title"] = "Novel";
    root["changeToken"] = "1";
    const int groups = (sheetCount + 24) / 25;
    for (int g = 0; g < groups; ++g) {
        Json::Value group(Json::objectValue);
        group["identifier"] = Named("G", g);
        group["hasLifetimeIdentifier"] = true;
        group["type"] = "group";
        group["title"] = Named("Chapter ", g);
        group["changeToken"] = "1";
        group["sheets"] = Json::Value(Json::arrayValue);
        for (int s = g * 25; s < std::min(sheetCount, (g + 1) * 25); ++s) {
            const std::string id = Named("S", s);
            Json::Value sheet(Json::objectValue);
            sheet["identifier"] = id;
            sheet["hasLifetimeIdentifier"] = true;
            sheet["type"] = "sheet";
            sheet["title"] = Named("Scene ", s);
            sheet["titleType"] = "heading1";
            sheet["changeToken"] = "1";
            group["sheets"].append(sheet);
            Json::Value read(Json::objectValue);
            read["title"] = sheet["title"];
            read["notes"].append("Status: Draft");
            read["notes"].append(Named("A remark about scene ", s));
            read["notes"].append("Place: The old harbour");
            read["keywords"].append("draft");
            read["changeToken"] = "1";
            library.sheets.emplace_back(id, JsonWriteCompact(read));
        }
        root["containers"].append(group);
    }
    library.itemText = JsonWriteCompact(root);
    return library;
}

class BenchEnvironment {
public:
    BenchEnvironment() {
        kit::Workspace::install(std::make_shared<SilentWorkspace>());
        // A known API version: engines made from here on send nothing of their own.
        OVUlyssesManager first;
        first.OnVersionResponse(true, {{"apiVersion", "2"}});
    }
};

std::unique_ptr<OVUlyssesManager> ReadEngine(const Library& library) {
    static BenchEnvironment environment;
    auto engine = std::make_unique<OVUlyssesManager>();
    engine->SetRootFolders("ROOT");
    engine->OnGetItemResponse("ROOT", true, {{"item", library.itemText}});
    for (const auto& [id, text] : library.sheets) {
        engine->OnReadSheetResponse(id, true, {{"sheet", text}});
    }
    return engine;
}

void BM_UlyssesManuscriptRead(benchmark::State& state) {
    const Library& library = MakeLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<OVUlyssesManager> engine = ReadEngine(library);
        std::string text = JsonWriteCompact(engine->ManuscriptTree());
        benchmark::DoNotOptimize(text);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

// The floor of a read: parsing the same answers and writing a tree of the same size.
void BM_UlyssesManuscriptReadFloor(benchmark::State& state) {
    const Library& library = MakeLibrary(static_cast<int>(state.range(0)));
    const std::string output = JsonWriteCompact(ReadEngine(library)->ManuscriptTree());
    const Json::Value parsedOutput = *JsonParse(output);
    for (auto _ : state) {
        auto item = JsonParse(library.itemText);
        benchmark::DoNotOptimize(item);
        for (const auto& sheet : library.sheets) {
            auto parsed = JsonParse(sheet.second);
            benchmark::DoNotOptimize(parsed);
        }
        std::string text = JsonWriteCompact(parsedOutput);
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(state.range(0));
}

// Up to 500 changes, 100 of each: retitled sheets, changed notes, and per
// chapter a sheet moved to the next chapter's end, the last sheet removed and
// a new sheet added at the end; none shifts the sheets before it.
std::string EditedRepresentation(const OVUlyssesManager& engine, int sheetCount) {
    Json::Value rep = engine.ManuscriptTree();
    const int chapters = (sheetCount + 24) / 25;
    const int step = sheetCount / 100;
    const auto chapterList = [&rep](int c) -> Json::Value& { return rep["documentSac"][Named("G", c)]["children"]; };
    const auto without = [](Json::Value& list, const std::string& id) {
        Json::Value kept(Json::arrayValue);
        for (const Json::Value& child : list) {
            if (child.asString() != id) kept.append(child);
        }
        list = kept;
    };
    for (int k = 0; k < 100; ++k) {
        const int s = k * step;
        rep["documents"][Named("S", s)]["label"] = Named("Renamed ", s);
        rep["documents"][Named("S", std::min(s + 1, sheetCount - 1))]["properties"]["Status"] = "Final";
        if (k >= chapters) {
            continue;
        }
        const std::string moved = Named("S", k * 25 + 23);
        without(chapterList(k), Named("S", k * 25 + 24));
        without(chapterList(k), moved);
        chapterList((k + 1) % chapters).append(moved);
        const std::string fresh = Named("N", k);
        rep["documents"][fresh]["id"] = fresh;
        rep["documents"][fresh]["type"] = "Text";
        rep["documents"][fresh]["label"] = Named("New ", k);
        rep["documentSac"][fresh]["children"] = Json::Value(Json::arrayValue);
        chapterList(k).append(fresh);
    }
    return JsonWriteCompact(rep);
}

void BM_UlyssesDiff(benchmark::State& state) {
    const int sheetCount = static_cast<int>(state.range(0));
    const Library& library = MakeLibrary(sheetCount);
    const std::string edited = EditedRepresentation(*ReadEngine(library), sheetCount);
    std::size_t queued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<OVUlyssesManager> engine = ReadEngine(library);
        state.ResumeTiming();
        engine->UpdateProject("ROOT", edited, "");
        state.PauseTiming();
        queued = engine->TaskQueue().AddedCount();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["tasks"] = static_cast<double>(queued);
    state.SetComplexityN(state.range(0));
}

// The floor of a diff: parsing the page's representation.
void BM_UlyssesDiffFloor(benchmark::State& state) {
    const int sheetCount = static_cast<int>(state.range(0));
    const std::string edited = EditedRepresentation(*ReadEngine(MakeLibrary(sheetCount)), sheetCount);
    for (auto _ : state) {
        auto parsed = JsonParse(edited);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_UlyssesManuscriptRead)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_UlyssesManuscriptReadFloor)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_UlyssesDiff)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_UlyssesDiffFloor)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
