#pragma once
// Helpers shared by the benchmarks: made inputs, a scratch folder, peer
// programs run as child processes, and what the process has written.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Util/ArchiveDataBuffer.h"

namespace bench {

// Bytes that do not compress, the same in every run for a given seed.
std::string Pattern(std::uint64_t size, unsigned seed);

// A buffer holding a copy of bytes.
ArchiveDataBuffer Buffer(const std::string& bytes);

// A new folder in the temporary directory, named prefix-XXXXXX; it goes,
// with all that it holds, when the object does.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Runs a program found on PATH (arguments[0]) and waits for it: its exit
// status, or -1 when it could not be started or did not exit.
int RunProgram(std::vector<std::string> arguments);

// The bytes the process has handed to write(2) so far (/proc/self/io).
std::uint64_t BytesWritten();

// One iteration a time, in this process: ours, then the peer, with between
// run (untimed) after each. The iteration time is ours; the counters give the
// peer's time and the ratio of the two.
void TimeAgainstPeer(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& peer,
                     const std::function<void()>& between);

// What one run of a body in a child process of its own cost: wall time, the
// memory it added at its peak, and the bytes it had the disk take (pages it
// dirtied, kernel copies included). seconds is negative when the body failed.
struct ChildRun {
    double seconds = -1;
    double peakMiB = 0;
    double writtenMiB = 0;
};
ChildRun RunInChild(const std::function<bool()>& body);

// Writes out what the file system holds back for the folder's disk, so that
// a timed run does not pay for the writes of the one before it.
void SettleDisk(const std::string& folder);

// One iteration a time: ours and the peer, each in a child of its own after
// the disk settled (prepare runs before each, untimed; preparePeer, when
// given, before the peer instead). The iteration time is ours; the counters
// give the peer's time, the ratio of the two, and ours peak memory and bytes
// written.
void RunAgainstPeer(benchmark::State& state, const std::string& folder, const std::function<bool()>& ours,
                    const std::function<bool()>& peer, const std::function<void()>& prepare = {},
                    const std::function<void()>& preparePeer = {});

}  // namespace bench
