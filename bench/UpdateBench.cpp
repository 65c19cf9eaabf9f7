// Web-application bundles are verified after every download and at every
// launch, program installers after every download: verify a 50 MB and a
// 200 MB signed bundle and a 200 MB installer listed in a signed manifest,
// and run the launch-time installation with two 50 MB bundles installed,
// each timed next to
// libsodium's BLAKE2b over the same bytes in the same iteration (the
// verification is that hash plus a few group operations). "ratio" is ours
// over the peer's time; "peak_kB" and "peer_peak_kB" are how far resident
// memory rose while each ran once in a child process: they must not grow
// with the file.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include "../tests/support/SignedBundles.h"
#include "BenchSupport.h"
#include "Platform/OVUserPreferenceDelegate.h"
#include "Services/OVBRGUserPreferenceDelegate.h"
#include "Update/OVVersionManager.h"
#include "Util/Base64.h"
#include "kit/ManifestShellUpdater.h"
#include "kit/UserDefaults.h"

namespace {

constexpr std::size_t kMB = 1024 * 1024;

// BLAKE2b-512 of the file, read in the same pieces as the verification reads it.
bool HashFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 64);
    std::string chunk(1 << 16, '\0');
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    unsigned char digest[64];
    crypto_generichash_final(&state, digest, sizeof digest);
    benchmark::DoNotOptimize(digest);
    return in.eof();
}

// How far peak resident memory rose while work ran once in a child (kB);
// -1 when the work failed.
double PeakGrowthKb(const std::function<bool()>& work) {
    const bench::ChildRun run = bench::RunInChild(work);
    return run.seconds < 0 ? -1 : run.peakMiB * 1024;
}

// The shared timing against the peer, with the bytes each pass checks and the
// memory each side takes at its peak.
void TimeAgainstPeer(benchmark::State& state, std::uint64_t bytes, const std::function<bool()>& ours,
                     const std::function<bool()>& peer) {
    bench::TimeAgainstPeer(state, ours, peer, [] {});
    if (state.error_occurred()) return;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["peak_kB"] = PeakGrowthKb(ours);
    state.counters["peer_peak_kB"] = PeakGrowthKb(peer);
}

struct Bundles {
    bench::TempFolder scratch{"ostrel-update-bench"};
    ostrel::test::BundleKeys keys = ostrel::test::MakeBundleKeys();
    std::map<std::string, std::string> made;

    // A signed bundle of about megabytes MB, made once.
    const std::string& Bundle(std::size_t megabytes, const std::string& folder, const std::string& stem) {
        auto found = made.find(folder + "/" + stem);
        if (found != made.end()) return found->second;
        const std::string page = scratch.file("page");
        {
            std::ofstream out(page, std::ios::binary | std::ios::trunc);
            const std::string piece = bench::Pattern(kMB, static_cast<unsigned>(megabytes));
            for (std::size_t i = 0; i < megabytes; ++i) out << piece;
        }
        const std::string archive = scratch.file("made");
        if (!ostrel::test::WriteBundleArchive(archive, "{\"fileVersion\":7}", {}, page)) std::abort();
        const std::string path = folder + "/" + ostrel::test::SignedBundleName(stem, archive, keys);
        if (std::rename(archive.c_str(), path.c_str()) != 0) std::abort();
        std::remove(page.c_str());
        return made[folder + "/" + stem] = path;
    }
};

Bundles& Made() {
    static Bundles bundles;
    return bundles;
}

void BM_VerifyBundleAgainstBlake2b(benchmark::State& state) {
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    Bundles& bundles = Made();
    const std::string& path = bundles.Bundle(megabytes, bundles.scratch.path(), "editor_" + std::to_string(megabytes));
    const BundleVerificationKey key = bundles.keys.publicKey;
    TimeAgainstPeer(
        state, megabytes * kMB, [&] { return VerifyFileNameSignature(path, key); }, [&] { return HashFile(path); });
}

// An installer of megabytes MB as the manifest lists it: its size, then its
// signature, checked as after a download.
void BM_VerifyInstallerAgainstBlake2b(benchmark::State& state) {
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    Bundles& bundles = Made();
    const std::string path = bundles.scratch.file("OstrelSendral-" + std::to_string(megabytes) + ".zip");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string piece = bench::Pattern(kMB, static_cast<unsigned>(megabytes) + 1);
        for (std::size_t i = 0; i < megabytes; ++i) out << piece;
    }
    const std::string secret = Base64EncodeBytes(bundles.keys.secret.data(), bundles.keys.secret.size());
    const std::string key = Base64EncodeBytes(bundles.keys.publicKey.data(), bundles.keys.publicKey.size());
    Json::Value manifest;
    if (!BuildManifest("9.0.0", path, {}, "https://updates.example/installers", secret, manifest)) std::abort();
    TimeAgainstPeer(
        state, megabytes * kMB,
        [&] { return kit::ManifestShellUpdater::VerifyDownloadedFile(manifest, path, "", key); },
        [&] { return HashFile(path); });
    std::remove(path.c_str());
}

// The launch-time installation with an editor and a reader installed.
class LaunchManager : public OVVersionManager {
public:
    explicit LaunchManager(BundleVerificationKey key) : OVVersionManager({"3.0.0", "Linux 6.1.0", "desktop"}, key) {}
    ~LaunchManager() override { StopPeriodicCheck(); }
    void DownloadShellUpdateIfAvailable(const std::string&, std::function<void(bool const&)>) override {}
    void InstallShellUpdate() override {}
    bool IsShellUpdateAvailable() override { return false; }
    bool IsShellUpdateReadyToInstall() override { return false; }
    std::string ReadInternalEditorAppVersionJson() override { return {}; }
    std::string ReadInternalReaderAppVersionJson() override { return {}; }
};

void BM_ApplyPendingAtLaunchTwo50MBBundlesAgainstBlake2b(benchmark::State& state) {
    Bundles& bundles = Made();
    ::setenv("XDG_DATA_HOME", bundles.scratch.file("data").c_str(), 1);
    OVBRGUserPreferenceDelegate preferences(std::make_shared<kit::UserDefaults>(""));
    OVUserPreferenceDelegate* previous = gUserPreferenceDelegate;
    gUserPreferenceDelegate = &preferences;
    LaunchManager manager(bundles.keys.publicKey);
    const std::string cache = manager.CacheFolderPath();
    const std::string& editor = bundles.Bundle(50, cache, "editor_9.0.0");
    const std::string& reader = bundles.Bundle(50, cache, "reader_9.0.0");
    for (const auto& [path, prefix] :
         {std::pair{editor, std::string("editor")}, std::pair{reader, std::string("reader")}}) {
        const bool isReader = prefix == "reader";
        preferences.SetString(path.substr(cache.size() + 1), isReader ? "launchReader" : "launchEditor");
        preferences.SetString("signature", isReader ? "launchReaderAuth" : "launchEditorAuth");
        preferences.SetString("9.0.0", isReader ? "readerVersion" : "editorVersion");
    }
    TimeAgainstPeer(
        state, 100 * kMB,
        [&] {
            manager.ApplyPendingJsUpdatesAndValidate();
            return manager.HasDownloadedEditor() && !manager.InstalledBundlePath(true).empty();
        },
        [&] { return HashFile(editor) && HashFile(reader); });
    manager.StopPeriodicCheck();
    gUserPreferenceDelegate = previous;
}

}  // namespace

BENCHMARK(BM_VerifyBundleAgainstBlake2b)
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_VerifyInstallerAgainstBlake2b)->Arg(200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ApplyPendingAtLaunchTwo50MBBundlesAgainstBlake2b)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
