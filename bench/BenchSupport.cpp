/*
 * Runs a benchmark body next to a peer and turns both runs into counters, in this process with
 * TimeAgainstPeer or in forked children with RunAgainstPeer. The forked path prepares, settles the
 * disk, then calls RunInChild, whose child measures itself through /proc and sends two figures
 * back over a pipe while the parent keeps the clock. A failed child run comes back as a negative
 * time, which skips the benchmark.
 */
#include "BenchSupport.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace bench {

std::string Pattern(std::uint64_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is repeatable. The top byte is
        // kept because the low bits of such a generator have short periods. Seed 0 starts at state
        // 1, which becomes 1103527590 and yields 65, the byte 'A'.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

ArchiveDataBuffer Buffer(const std::string& bytes) { return ArchiveDataBuffer(bytes.data(), bytes.size()); }

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in the string's own buffer, so pattern then holds the real folder
    // name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::file(const std::string& name) const { return path_ + "/" + name; }

int RunProgram(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    // The pointers lead into arguments, a by-value copy that is writable and outlives the spawn.
    // An empty list leaves the closing null first, which the check below turns into -1.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (argv[0] == nullptr || ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
    }
    if (waited != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::uint64_t BytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") {
            return value;
        }
    }
    return 0;
}

namespace {

// A field of /proc/self/status in kB, or of /proc/self/io in bytes.
std::uint64_t ProcField(const char* file, const std::string& wanted) {
    std::ifstream in(file);
    std::string key;
    std::uint64_t value = 0;
    while (in >> key) {
        if (key == wanted && in >> value) return value;
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

}  // namespace

void TimeAgainstPeer(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& peer,
                     const std::function<void()>& between) {
    using Clock = std::chrono::steady_clock;
    double oursTotal = 0;
    double peerTotal = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool oursOk = ours();
        const auto middle = Clock::now();
        between();
        const auto peerStart = Clock::now();
        const bool peerOk = peer();
        const auto end = Clock::now();
        between();
        if (!oursOk || !peerOk) {
            state.SkipWithError("an operation failed");
            break;
        }
        const double oursSeconds = std::chrono::duration<double>(middle - start).count();
        oursTotal += oursSeconds;
        peerTotal += std::chrono::duration<double>(end - peerStart).count();
        state.SetIterationTime(oursSeconds);
    }
    state.counters["peer_ms"] = benchmark::Counter(peerTotal * 1000, benchmark::Counter::kAvgIterations);
    // A ratio of summed times, not a mean of ratios: 0.3 s against 0.6 s gives 0.5. A zero peer
    // total gives 0 instead of a division by zero.
    state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
}

ChildRun RunInChild(const std::function<bool()>& body) {
    int report[2];
    if (::pipe(report) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // The child ends with _exit, which skips static destructors; a normal exit would let its
    // copies of the benchmarks' static TempFolder objects delete folders the parent still uses.
    // What body changes in memory stays in the child.
    if (pid == 0) {
        ::close(report[0]);
        // The peak from here on: what the body adds to what the child shares.
        // Memory freed earlier goes back first, or the body would reuse pages
        // already counted.
        ::malloc_trim(0);
        // Writing 5 resets VmHWM to the current resident size. The temporary stream closes with
        // this statement, so the reset precedes the VmRSS reading.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::uint64_t residentBefore = ProcField("/proc/self/status", "VmRSS:");
        const std::uint64_t writtenBefore = ProcField("/proc/self/io", "write_bytes:");
        const bool ok = body();
        // VmRSS of 20480 kB before and VmHWM of 71680 kB after give 51200 / 1024 = 50 MiB.
        const double figures[2] = {
            static_cast<double>(ProcField("/proc/self/status", "VmHWM:") - residentBefore) / 1024.0,
            static_cast<double>(ProcField("/proc/self/io", "write_bytes:") - writtenBefore) / (1024.0 * 1024.0)};
        (void)!::write(report[1], figures, sizeof figures);
        ::_exit(ok ? 0 : 1);
    }
    ::close(report[1]);
    double figures[2] = {0, 0};
    // With the parent's write end closed, a child that dies before reporting makes read return 0
    // instead of blocking.
    const bool reported = pid > 0 && ::read(report[0], figures, sizeof figures) == sizeof figures;
    ::close(report[0]);
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {seconds, figures[0], figures[1]};
}

void SettleDisk(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void RunAgainstPeer(benchmark::State& state, const std::string& folder, const std::function<bool()>& ours,
                    const std::function<bool()>& peer, const std::function<void()>& prepare,
                    const std::function<void()>& preparePeer) {
    double oursTotal = 0;
    double peerTotal = 0;
    double peak = 0;
    double written = 0;
    for (auto _ : state) {
        const auto run = [&](const std::function<bool()>& body, const std::function<void()>& before) {
            // Preparation comes before the settling, so that its writes are not left for the timed
            // run.
            if (before) before();
            SettleDisk(folder);
            return RunInChild(body);
        };
        const ChildRun mine = run(ours, prepare);
        // Without preparePeer, prepare runs twice an iteration. The backup benchmark passes one
        // because its prepare saves a new generation, and both sides must back up the same one.
        const ChildRun theirs = run(peer, preparePeer ? preparePeer : prepare);
        if (mine.seconds < 0 || theirs.seconds < 0) {
            state.SkipWithError(mine.seconds < 0 ? "ours failed" : "the peer failed");
            break;
        }
        state.SetIterationTime(mine.seconds);
        oursTotal += mine.seconds;
        peerTotal += theirs.seconds;
        // Peak and written keep the largest value over the iterations, unlike the averaged peer
        // time; the peer's own figures are dropped.
        peak = std::max(peak, mine.peakMiB);
        written = std::max(written, mine.writtenMiB);
    }
    state.counters["peer_ms"] = benchmark::Counter(peerTotal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
    state.counters["peak_MiB"] = peak;
    state.counters["written_MiB"] = written;
}

}  // namespace bench
