// Reading a Scrivener project into the sync representation and writing an
// unchanged representation back (the sync the user runs most), for projects
// of 500, 5,000 and 50,000 binder items with synopses, next to tinyxml2
// parsing and printing the same project file in the same run. The fitted
// complexity shows how each grows with the number of items.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include "../tests/support/ScrivenerFixture.h"
#include "BenchSupport.h"
#include "Sync/Scrivener/ScrivenerReader.h"
#include "Sync/Scrivener/ScrivenerWriteBack.h"
#include "Util/JsonUtils.h"
#include "Util/SafeFiles.h"

namespace {

using ostrel::test::ScrivItem;
using ostrel::test::ScrivProject;

std::string Uuid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", i, i * 7919);
    return text;
}

// A narrative folder of chapters of 50 scenes, each with a title, metadata,
// keywords and a synopsis file; made once per size.
const ScrivProject& Project(int items) {
    static const bench::TempFolder folder("ostrel-scrivener-bench");
    static std::map<int, std::unique_ptr<ScrivProject>> made;
    std::unique_ptr<ScrivProject>& project = made[items];
    if (!project) {
        project = std::make_unique<ScrivProject>(folder.path(), "Novel" + std::to_string(items));
        ScrivItem draft{Uuid(0), "DraftFolder", "Manuscript", "", "", {}, {}, {}};
        for (int i = 1; i < items; ++i) {
            if (i % 50 == 1) {
                draft.children.push_back({Uuid(i), "Folder", "Chapter " + std::to_string(i / 50 + 1), "", "", {}, {}, {}});
                continue;
            }
            ScrivItem scene{Uuid(i), "Text", "Scene " + std::to_string(i), "", "", {}, {}, {}};
            scene.inner = "<MetaData><IncludeInCompile>Yes</IncludeInCompile><LabelID>" + std::to_string(i % 2) +
                          "</LabelID><StatusID>" + std::to_string(1 + i % 2) +
                          "</StatusID><CustomMetaData><MetaDataItem><FieldID>pov</FieldID><Value>" +
                          std::to_string(1 + i % 2) +
                          "</Value></MetaDataItem></CustomMetaData></MetaData><Keywords><KeywordID>3</KeywordID>"
                          "</Keywords>";
            scene.synopsis = "Scene " + std::to_string(i) +
                             " opens at the station in winter. The letter arrives late and changes what she "
                             "decides to do about the house by the river.";
            draft.children.back().children.push_back(std::move(scene));
        }
        project->binder = {draft, ScrivItem{Uuid(items), "TrashFolder", "Trash", "", "", {}, {}, {}}};
        project->Write();
    }
    return *project;
}

void BM_ScrivenerRead(benchmark::State& state) {
    const ScrivProject& project = Project(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::string text = scrivener::readProjectRepresentation(project.package(), nullptr);
        if (text.empty()) {
            state.SkipWithError("the project did not read");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScrivenerRead)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The representation as the previous write-back answered it, so that every
// round is the same no-op sync: the project file is stamped, backed up,
// checked and saved, every synopsis compared, and the project read again.
void BM_ScrivenerWriteBack(benchmark::State& state) {
    const ScrivProject& project = Project(static_cast<int>(state.range(0)));
    const std::string narrative = Uuid(0);
    std::string rep = scrivener::readProjectRepresentation(project.package(), nullptr);
    for (auto _ : state) {
        const std::string result = scrivener::updateRepresentation(project.package(), rep, "", narrative, "");
        state.PauseTiming();
        const std::optional<Json::Value> answer = JsonParse(result);
        if (!answer || !JsonGetBool(*answer, "success")) {
            state.SkipWithError("the write-back failed");
            break;
        }
        rep = JsonWriteCompact(*JsonFind(*answer, "externalRep"));
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScrivenerWriteBack)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The peer: tinyxml2 parses the same project file and prints it again.
void BM_ScrivenerPeerTinyxml2ParsePrint(benchmark::State& state) {
    const ScrivProject& project = Project(static_cast<int>(state.range(0)));
    const std::string text = ReadFileContents(project.scrivx()).value_or("");
    for (auto _ : state) {
        tinyxml2::XMLDocument parsed(true, tinyxml2::PRESERVE_WHITESPACE);
        if (parsed.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError("tinyxml2 parse failed");
            break;
        }
        tinyxml2::XMLPrinter printer;
        parsed.Print(&printer);
        benchmark::DoNotOptimize(printer.CStr());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScrivenerPeerTinyxml2ParsePrint)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
