// Opening and saving a large veradure document: 200 MiB of attachments and a
// 5 MiB JSON loaded into the working folder, then one JSON update in place
// and one by copy and swap, each next to a `cp` of the same document in the
// same run; and opening the same document in the older zip form next to a
// plain minizip extraction of that zip.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "Archive/IndexedArchiver.h"
#include "Archive/VeradureArchiver.h"
#include "BenchSupport.h"

namespace {

constexpr int kAttachments = 10;
constexpr std::size_t kAttachmentSize = 20u << 20;  // 10 x 20 MiB = 200 MiB
constexpr std::size_t kJsonSize = 5u << 20;

// A veradure JSON of about the size, as text that compresses as JSON does.
std::string VeradureJson(std::size_t size, int version) {
    std::string json = "{\"fileVersion\": " + std::to_string(version) + ", \"data\": {\"events\": [";
    for (int i = 0; json.size() + 80 < size; ++i) {
        json += "{\"id\": \"E" + std::to_string(i) + "\", \"title\": \"Letter arrives late\", \"start\": 1700},";
    }
    json += "{}]}}";
    return json;
}

struct Fixture {
    bench::TempFolder scratch{"veradure-bench"};
    std::filesystem::path root = scratch.path();
    std::string document;
    std::string zip;
    std::string json;
    std::uint64_t documentSize = 0;

    Fixture() {
        document = (root / "large.ostrel").string();
        zip = (root / "large.ostrelzip").string();
        json = VeradureJson(kJsonSize, 12);

        std::vector<ArchiveChange> changes;
        zipFile older = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
        AddToZip(older, "veradure.json", json);
        for (int i = 0; i < kAttachments; ++i) {
            const std::string id = "ATTACHMENT-" + std::to_string(i);
            const std::string bytes = bench::Pattern(kAttachmentSize, static_cast<unsigned>(i));
            const std::string source = (root / (id + ".bin")).string();
            std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            changes.push_back(ArchiveChange::PutFile({"attachments", id, ""}, id + ".bin", source));
            AddToZip(older, id + ".bin", bytes);
        }
        zipClose(older, nullptr);
        changes.push_back(ArchiveChange::PutData({"veradure", "veradure3.json", ""}, bench::Buffer(json)));
        const std::string empty = (root / "empty").string();
        if (!IndexedArchiver::CreateArchive(empty, {"attachments", "veradure"}) ||
            !IndexedArchiver::CopyArchiveWithChanges(empty, document, changes)) {
            std::abort();
        }
        for (int i = 0; i < kAttachments; ++i) {
            std::filesystem::remove(root / ("ATTACHMENT-" + std::to_string(i) + ".bin"));
        }
        documentSize = std::filesystem::file_size(document);
    }

    // A fresh working folder for one benchmark.
    std::string Folder(const std::string& name) const {
        std::filesystem::path folder = root / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        return folder.string();
    }

    static void AddToZip(zipFile zip, const std::string& name, const std::string& bytes) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
};

const Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_LoadDocumentIntoWorkingFolder(benchmark::State& state) {
    const Fixture& f = TheFixture();
    VeradureArchiver archiver(f.Folder("load"));
    for (auto _ : state) {
        if (!archiver.LoadArchive(f.document)) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.documentSize));
}

void BM_PeerCpOfTheDocument(benchmark::State& state) {
    const Fixture& f = TheFixture();
    const std::string target = f.Folder("cp") + "/copy.ostrel";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
        if (bench::RunProgram({"cp", f.document, target}) != 0) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.documentSize));
}

void BM_UpdateJsonInPlace(benchmark::State& state) {
    const Fixture& f = TheFixture();
    VeradureArchiver archiver(f.Folder("inplace"));
    archiver.LoadArchive(f.document);
    const std::string path = archiver.CurrentPath();
    const std::string edited = VeradureJson(kJsonSize, 13);
    for (auto _ : state) {
        if (!archiver.UpdateVeradureJson(edited) || archiver.CurrentPath() != path) {
            state.SkipWithError("the update did not go in place");
        }
    }
}

void BM_UpdateJsonByCopyAndSwap(benchmark::State& state) {
    const Fixture& f = TheFixture();
    VeradureArchiver archiver(f.Folder("copy"));
    // Well below four fifths of the stored JSON, so the engine refuses it in place.
    const std::string smaller = VeradureJson(kJsonSize / 2, 13);
    for (auto _ : state) {
        state.PauseTiming();
        archiver.LoadArchive(f.document);
        const std::string before = archiver.CurrentPath();
        state.ResumeTiming();
        if (!archiver.UpdateVeradureJson(smaller) || archiver.CurrentPath() == before) {
            state.SkipWithError("the update did not copy");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.documentSize));
}

void BM_OpenOlderZipDocument(benchmark::State& state) {
    const Fixture& f = TheFixture();
    VeradureArchiver archiver(f.Folder("older"));
    for (auto _ : state) {
        if (!archiver.LoadV2Zip(f.zip)) state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.documentSize));
}

// The peer: every entry of the same zip written out with minizip, nothing more.
void BM_PeerMinizipExtraction(benchmark::State& state) {
    const Fixture& f = TheFixture();
    std::vector<char> chunk(65536);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = f.Folder("minizip");
        state.ResumeTiming();
        unzFile zip = unzOpen64(f.zip.c_str());
        for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
            char name[256];
            unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
            std::ofstream out(folder + "/" + name, std::ios::binary);
            unzOpenCurrentFile(zip);
            for (int read; (read = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0;) {
                out.write(chunk.data(), read);
            }
            unzCloseCurrentFile(zip);
        }
        unzClose(zip);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.documentSize));
}

BENCHMARK(BM_LoadDocumentIntoWorkingFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PeerCpOfTheDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UpdateJsonInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_UpdateJsonByCopyAndSwap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OpenOlderZipDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PeerMinizipExtraction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
