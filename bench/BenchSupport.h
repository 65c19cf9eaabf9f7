#pragma once
// Helpers shared by the benchmarks: made inputs, a scratch folder, peer
// programs run as child processes, and what the process has written.
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace bench
