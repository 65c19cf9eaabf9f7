// The autosave of a document with 200 MB of attachments after a 1 KB change
// of its JSON: from the push to the renamed file (the JSON stored in the
// working archive, the archive copied beside the user's file, stamped,
// synced and renamed), next to cp of the same file in the same iteration.
// With a JSON of 1 KB the working archive takes the change by a copy of
// itself; with one of 1 MB the change fits in place.
// Counters: peer_ms (cp), ratio (ours over cp), peer_synced_ms (cp, then
// sync of the copy: what the save's fsync adds), and the bytes each sent to
// storage (written_MB, peer_written_MB), which copies that share extents on
// file systems that can keep small.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "App/DocumentTypes.h"
#include "App/MacDocument.h"
#include "Archive/VeradureArchiver.h"
#include "BenchSupport.h"
#include "Platform/OVFileSystemDelegate.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/MainQueue.h"

namespace {

constexpr std::size_t kAttachmentBytes = 50u * 1024 * 1024;
constexpr int kAttachments = 4;

// Bytes sent to storage: by this process, or by its children that ended.
std::uint64_t StorageBytes(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<std::uint64_t>(usage.ru_oublock) * 512;
}

// About kilobytes of JSON, of which the last kilobyte changes with edit.
std::string JsonWithEdit(int edit, int kilobytes = 1) {
    std::string json = "{\"fileVersion\":11,\"edit\":" + std::to_string(edit % 10) + ",\"text\":\"";
    json.append(static_cast<std::size_t>(kilobytes - 1) * 1024, 'k');
    json.append(1024, static_cast<char>('a' + edit % 26));
    return json + "\"}";
}

struct AutosaveSetup {
    bench::TempFolder scratch{"ostrel-bench-autosave"};
    std::string document = scratch.file("plan.ostrel");
    std::shared_ptr<kit::HeadlessMainQueue> queue = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<MacDocument> window;

    AutosaveSetup() {
        setenv("XDG_DATA_HOME", scratch.file("data").c_str(), 1);
        setenv("XDG_CACHE_HOME", scratch.file("cache").c_str(), 1);
        kit::MainQueue::install(queue);
        // The document, made with the program's own archiver.
        std::filesystem::create_directories(scratch.file("make"));
        VeradureArchiver maker(scratch.file("make"));
        for (int i = 0; i < kAttachments; ++i) {
            // Appended, not concatenated: g++ 12 warns wrongly about the latter here.
            const std::string number = std::to_string(i);
            std::string id = "A", name = "photo", file = "attachment";
            id += number;
            name += number;
            name += ".jpg";
            file += number;
            const std::string source = scratch.file(file);
            if (!gFileSystemDelegate->writeTextFile(source, bench::Pattern(kAttachmentBytes, 20 + i)) ||
                !maker.AddAttachment(id, name, source)) {
                std::abort();
            }
            std::filesystem::remove(source);
        }
        if (!maker.UpdateVeradureJson(JsonWithEdit(0))) std::abort();
        std::filesystem::copy_file(maker.CurrentPath(), document);
        window = std::make_shared<MacDocument>(std::weak_ptr<DocumentSurroundings>());  // no program around it
        window->setFileURL(document);
        window->setFileType(kVeradureArchiveType);
        window->setFileModificationDate(kit::FileModificationDate(document));
        kit::DocumentError error;
        if (!window->readFromURL(document, kVeradureArchiveType, &error)) std::abort();
    }

    // One push, then its autosave, until the file is renamed into place.
    bool PushAndSave(int edit, int kilobytes) {
        Json::Value push(Json::objectValue);
        push["json"] = JsonWithEdit(edit, kilobytes);
        push["actionType"] = "edit";
        window->webAppPushedData(push);
        queue->advance(kit::Document::kAutosaveDelay);
        return queue->runUntil([&] { return !window->isWriting() && !window->isDocumentEdited(); },
                               std::chrono::minutes(2));
    }
};

AutosaveSetup& Setup() {
    static AutosaveSetup setup;
    return setup;
}

void BM_Autosave200MBAfterA1KBChangeAgainstCp(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    AutosaveSetup& setup = Setup();
    const std::string copy = setup.scratch.file("copy.ostrel");
    double oursTotal = 0, peerTotal = 0, syncedTotal = 0;
    std::uint64_t oursBytes = 0, peerBytes = 0;
    const int kilobytes = static_cast<int>(state.range(0));
    int edit = 0;
    if (!setup.PushAndSave(edit, kilobytes)) state.SkipWithError("the first save failed");
    for (auto _ : state) {
        const std::uint64_t before = StorageBytes(RUSAGE_SELF);
        const auto start = Clock::now();
        const bool saved = setup.PushAndSave(++edit, kilobytes);
        const auto middle = Clock::now();
        oursBytes += StorageBytes(RUSAGE_SELF) - before;
        const std::uint64_t peerBefore = StorageBytes(RUSAGE_CHILDREN);
        const auto peerStart = Clock::now();
        const bool copied = bench::RunProgram({"cp", setup.document, copy}) == 0;
        const auto end = Clock::now();
        peerBytes += StorageBytes(RUSAGE_CHILDREN) - peerBefore;
        std::filesystem::remove(copy);
        const auto syncedStart = Clock::now();
        const bool synced = bench::RunProgram({"cp", setup.document, copy}) == 0 && bench::RunProgram({"sync", copy}) == 0;
        syncedTotal += std::chrono::duration<double>(Clock::now() - syncedStart).count();
        std::filesystem::remove(copy);
        if (!saved || !copied || !synced) {
            state.SkipWithError("a save or the copy failed");
            break;
        }
        const double ours = std::chrono::duration<double>(middle - start).count();
        oursTotal += ours;
        peerTotal += std::chrono::duration<double>(end - peerStart).count();
        state.SetIterationTime(ours);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["peer_ms"] = benchmark::Counter(peerTotal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
    state.counters["peer_synced_ms"] = benchmark::Counter(syncedTotal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["written_MB"] = static_cast<double>(oursBytes) / iterations / (1024 * 1024);
    state.counters["peer_written_MB"] = static_cast<double>(peerBytes) / iterations / (1024 * 1024);
}

}  // namespace

// The argument: the JSON's size in kilobytes.
BENCHMARK(BM_Autosave200MBAfterA1KBChangeAgainstCp)
    ->Arg(1)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(8);
