// Opening and saving a large veradure document: 200 MiB (and 1 GiB) of
// attachments and a 5 MiB JSON loaded into the working folder, then one JSON
// update in place, next to writing those bytes to a file, and one by copy
// and swap, next to a `cp` of the same document; and opening the same
// document in the older zip form next to a plain minizip extraction of that
// zip. Ours and the peer run in the same iteration, each in a child process
// after the disk settled, which also gives ours peak memory.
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

constexpr std::size_t kAttachmentSize = 20u << 20;  // 10 of them: 200 MiB; 50: 1 GiB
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
    explicit Fixture(int attachments) : attachments(attachments) { Make(); }

    int attachments;
    bench::TempFolder scratch{"veradure-bench"};
    std::filesystem::path root = scratch.path();
    std::string document;
    std::string zip;
    std::string json;
    std::uint64_t documentSize = 0;

    void Make() {
        document = (root / "large.ostrel").string();
        zip = (root / "large.ostrelzip").string();
        json = VeradureJson(kJsonSize, 12);

        std::vector<ArchiveChange> changes;
        zipFile older = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
        AddToZip(older, "veradure.json", json);
        for (int i = 0; i < attachments; ++i) {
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
        for (int i = 0; i < attachments; ++i) {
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

// The 200 MiB document, or the 1 GiB one for an argument of 1000.
const Fixture& TheFixture(std::int64_t megabytes) {
    static Fixture small(10);
    if (megabytes != 1000) return small;
    static Fixture large(50);
    return large;
}

void Done(benchmark::State& state, const Fixture& f) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.documentSize));
}

void BM_LoadDocumentIntoWorkingFolder(benchmark::State& state) {
    const Fixture& f = TheFixture(state.range(0));
    const std::string target = (f.root / "copy.ostrel").string();
    std::string work;
    bench::RunAgainstPeer(
        state, f.root.string(),
        [&] {
            VeradureArchiver archiver(work);
            return archiver.LoadArchive(f.document);
        },
        [&] { return bench::RunProgram({"cp", f.document, target}) == 0; },
        [&] {
            work = f.Folder("load");
            std::filesystem::remove(target);
        });
    Done(state, f);
}

// The in-place update writes the 5 MiB JSON where the old one stood; the
// peer writes the same bytes to a file. Both are timed in this process, each
// right after the other, for an operation this short; one run in a child
// gives the peak memory.
void BM_UpdateJsonInPlace(benchmark::State& state) {
    const Fixture& f = TheFixture(state.range(0));
    VeradureArchiver archiver(f.Folder("inplace"));
    archiver.LoadArchive(f.document);
    const std::string path = archiver.CurrentPath();
    const std::string edited = VeradureJson(kJsonSize, 13);
    const std::string written = (f.root / "written.json").string();
    const auto update = [&] { return archiver.UpdateVeradureJson(edited) && archiver.CurrentPath() == path; };
    bench::TimeAgainstPeer(
        state, update,
        [&] {
            std::ofstream out(written, std::ios::binary | std::ios::trunc);
            out.write(edited.data(), static_cast<std::streamsize>(edited.size()));
            out.close();
            return !out.fail();
        },
        [&] { std::filesystem::remove(written); });
    state.counters["peak_MiB"] = bench::RunInChild(update).peakMiB;
}

// Each child copies the loaded document to the spare path and takes it (the
// spare of the one before goes); the peer copies over its copy of before.
void BM_UpdateJsonByCopyAndSwap(benchmark::State& state) {
    const Fixture& f = TheFixture(state.range(0));
    VeradureArchiver archiver(f.Folder("copy"));
    archiver.LoadArchive(f.document);
    const std::string before = archiver.CurrentPath();
    const std::string target = (f.root / "copy" / "peer.ostrel").string();
    bench::RunProgram({"cp", f.document, target});
    // Well below four fifths of the stored JSON, so the engine refuses it in place.
    const std::string smaller = VeradureJson(kJsonSize / 2, 13);
    bench::RunAgainstPeer(
        state, f.root.string(),
        [&] { return archiver.UpdateVeradureJson(smaller) && archiver.CurrentPath() != before; },
        [&] { return bench::RunProgram({"cp", f.document, target}) == 0; });
    Done(state, f);
}

void BM_OpenOlderZipDocument(benchmark::State& state) {
    const Fixture& f = TheFixture(state.range(0));
    std::vector<char> chunk(65536);
    std::string work;
    std::string extracted;
    bench::RunAgainstPeer(
        state, f.root.string(),
        [&] {
            VeradureArchiver archiver(work);
            return archiver.LoadV2Zip(f.zip);
        },
        // Every entry of the same zip written out with minizip, nothing more.
        [&] {
            unzFile zip = unzOpen64(f.zip.c_str());
            for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
                char name[256];
                unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
                std::ofstream out(extracted + "/" + name, std::ios::binary);
                unzOpenCurrentFile(zip);
                for (int read; (read = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0;) {
                    out.write(chunk.data(), read);
                }
                unzCloseCurrentFile(zip);
            }
            unzClose(zip);
            return true;
        },
        [&] {
            work = f.Folder("older");
            extracted = f.Folder("minizip");
        });
    Done(state, f);
}

BENCHMARK(BM_LoadDocumentIntoWorkingFolder)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_UpdateJsonInPlace)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_UpdateJsonByCopyAndSwap)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenOlderZipDocument)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
