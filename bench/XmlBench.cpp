// Loading and saving a project-binder document of about 5 MB and 10,000
// elements through the XML model, next to tinyxml2's own parse and print of
// the same text in the same run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include "BenchSupport.h"
#include "Xml/TWXmlDocument.h"

namespace {

// The 100 folders among them add one Children element each, and the two outer elements bring the
// total to 10,102.
constexpr int kItems = 2000;  // five elements each

// Deterministic words, so every run measures the same text.
class Words {
public:
    // A linear congruential step that wraps modulo 2^64. The index comes from the upper 31 bits,
    // since the low bits of such a generator repeat in short cycles. Three of the fifteen words
    // need escaping, so callers pass each one through Escaped.
    std::string Next() {
        static const char* const kWords[] = {"the", "river", "letter", "arrives", "late", "&", "her", "\"old\"",
                                             "house", "<draft>", "night", "station", "winter", "it's", "signal"};
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return kWords[(state_ >> 33) % (sizeof kWords / sizeof kWords[0])];
    }

private:
    std::uint64_t state_ = 0x05731;
};

// Works on one input character at a time, so the & of an entity just added is not escaped again:
// "old" becomes &quot;old&quot;. Apostrophes pass unchanged, which XML allows in element text.
std::string Escaped(const std::string& word) {
    std::string out;
    for (char c : word) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Folders of texts, two levels deep, laid out as a binder file is: each item
// has a title, metadata with a label and a synopsis of a few hundred words.
const std::string& BinderText() {
    // Built on the first call and kept, so the benchmarks share one text; each asks for it before
    // its timing loop starts.
    static const std::string text = [] {
        Words words;
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ScrivenerProject Template=\"No\" Version=\"2.0\" Identifier=\"BENCH\">\n"
                          "    <Binder>\n";
        // Stays 0 or 1, as folders do not nest: item 20 closes the folder of item 0 before opening
        // its own, and the loop after the items closes that of item 1980.
        int open = 0;
        for (int i = 0; i < kItems; ++i) {
            const bool folder = i % 20 == 0;
            if (folder && open > 0) {
                out += "            </Children>\n        </BinderItem>\n";
                --open;
            }
            // 36 characters and the closing zero fit in the 40. Item 20 gives
            // 00000014-0000-4000-8000-000000026AAC, as 20 * 7919 is 158380.
            char uuid[40];
            std::snprintf(uuid, sizeof uuid, "%08X-0000-4000-8000-%012X", i, i * 7919);
            out += std::string(folder ? "        " : "                ") + "<BinderItem UUID=\"" + uuid +
                   "\" Type=\"" + (folder ? "Folder" : "Text") +
                   "\" Created=\"2024-03-01 10:00:00 +0100\" Modified=\"2024-03-02 11:30:00 +0100\">\n";
            out += "            <Title>Scene " + std::to_string(i) + " " + Escaped(words.Next()) + "</Title>\n";
            out += "            <MetaData>\n                <LabelID>" + std::to_string(i % 7) +
                   "</LabelID>\n            </MetaData>\n";
            out += "            <Synopsis>";
            // Eight lines of 40 words: a break replaces the space after w = 39, 79 and so on up to
            // 319.
            for (int w = 0; w < 320; ++w) {
                out += Escaped(words.Next());
                out += w % 40 == 39 ? "\n" : " ";
            }
            out += "</Synopsis>\n";
            if (folder) {
                out += "            <Children>\n";
                ++open;
            } else {
                out += "                </BinderItem>\n";
            }
        }
        while (open-- > 0) {
            out += "            </Children>\n        </BinderItem>\n";
        }
        out += "    </Binder>\n</ScrivenerProject>\n";
        return out;
    }();
    return text;
}

// Untimed setup for the save benchmarks, which load once and then time only the writing.
std::unique_ptr<TWLibrary::TWXmlDocument> LoadedBinder() {
    ResultInfo result;
    return TWLibrary::TWXmlDocument::LoadFromString(BinderText(), result);
}

// The folder is static, so both file benchmarks share it until the program ends; their different
// names keep the files apart.
std::string BenchFile(const char* name) {
    static const bench::TempFolder folder("ostrel-xml-bench");
    return folder.file(name);
}

void BM_Load_TWXmlDocument(benchmark::State& state) {
    const std::string& text = BinderText();
    for (auto _ : state) {
        ResultInfo result;
        // The document is destroyed at the end of each pass, so the time covers freeing the tree
        // as well as building it.
        auto document = TWLibrary::TWXmlDocument::LoadFromString(text, result);
        if (!document) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Load_TWXmlDocument)->Unit(benchmark::kMillisecond);


// tinyxml2 decodes names, texts and entities only when they are asked for;
// this peer asks for all that the model keeps.
std::size_t ReadAll(const tinyxml2::XMLElement& element) {
    std::size_t bytes = std::strlen(element.Name());
    // Title, LabelID and Synopsis begin with text; the containers begin with an element, because
    // tinyxml2 drops whitespace-only text between elements in this mode.
    if (const tinyxml2::XMLNode* first = element.FirstChild(); first != nullptr && first->ToText() != nullptr) {
        bytes += std::strlen(first->Value());
    }
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
        bytes += std::strlen(a->Name()) + std::strlen(a->Value());
    }
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        bytes += ReadAll(*child);
    }
    return bytes;
}

void Tinyxml2Load(benchmark::State& state, bool readAll) {
    const std::string& text = BinderText();
    for (auto _ : state) {
        // Entities are processed and whitespace inside texts is kept, so the line breaks of a
        // synopsis survive.
        tinyxml2::XMLDocument parsed(true, tinyxml2::PRESERVE_WHITESPACE);
        if (parsed.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError("tinyxml2 parse failed");
            break;
        }
        // Passing on the sum keeps the compiler from dropping the reads. The first child element
        // is ScrivenerProject, since the XML declaration is not an element.
        benchmark::DoNotOptimize(readAll ? ReadAll(*parsed.FirstChildElement()) : 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Load_Tinyxml2Parse(benchmark::State& state) { Tinyxml2Load(state, false); }
BENCHMARK(BM_Load_Tinyxml2Parse)->Unit(benchmark::kMillisecond);

// The closer match for BM_Load_TWXmlDocument; its gap to the parse alone is the cost of walking
// the tree and decoding its strings.
void BM_Load_Tinyxml2ParseAndRead(benchmark::State& state) { Tinyxml2Load(state, true); }
BENCHMARK(BM_Load_Tinyxml2ParseAndRead)->Unit(benchmark::kMillisecond);

void BM_Save_TWXmlToString(benchmark::State& state) {
    auto document = LoadedBinder();
    // The output length is known only after a pass, and throughput here counts bytes written, not
    // bytes loaded.
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = document->ToString();
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_Save_TWXmlToString)->Unit(benchmark::kMillisecond);

void BM_Save_Tinyxml2Print(benchmark::State& state) {
    tinyxml2::XMLDocument parsed(true, tinyxml2::PRESERVE_WHITESPACE);
    parsed.Parse(BinderText().data(), BinderText().size());
    std::size_t size = 0;
    for (auto _ : state) {
        // A new printer for each pass, since a printer appends to the text it already holds. Given
        // no file, it prints to memory.
        tinyxml2::XMLPrinter printer;
        parsed.Print(&printer);
        size = static_cast<std::size_t>(printer.CStrSize());
        benchmark::DoNotOptimize(printer.CStr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_Save_Tinyxml2Print)->Unit(benchmark::kMillisecond);

// To a file: ours writes atomically (temporary file, fsync, rename); the
// peer writes the file in place without syncing.
void BM_SaveToFile_TWXml(benchmark::State& state) {
    auto document = LoadedBinder();
    const std::string path = BenchFile("ostrel-bench-binder.xml");
    for (auto _ : state) {
        ResultInfo result;
        // From the second pass on, each save replaces the file left by the pass before.
        if (!document->SaveToFile(path, result)) {
            state.SkipWithError(result.message.c_str());
            break;
        }
    }
    // Also reached after a failed save; removing a file that does not exist is not an error.
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveToFile_TWXml)->Unit(benchmark::kMillisecond);

void BM_SaveToFile_Tinyxml2(benchmark::State& state) {
    // Parsed once outside the loop, so a pass covers printing the tree and writing the file, not
    // loading.
    tinyxml2::XMLDocument parsed(true, tinyxml2::PRESERVE_WHITESPACE);
    parsed.Parse(BinderText().data(), BinderText().size());
    const std::string path = BenchFile("ostrel-bench-binder-tinyxml2.xml");
    for (auto _ : state) {
        if (parsed.SaveFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError("tinyxml2 save failed");
            break;
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveToFile_Tinyxml2)->Unit(benchmark::kMillisecond);

}  // namespace
