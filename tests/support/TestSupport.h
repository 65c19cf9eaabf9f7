#pragma once
// Small helpers shared by the tests: a temporary folder that cleans up after
// itself, the path of the reference test data, and whole-file reads and writes
// that do not go through the code under test.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// OSTREL_TESTDATA_DIR + "/" + relative
std::string TestDataPath(const std::string& relative);

std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// How a child process ran: exited with the body's answer, or was ended by a
// signal (signal 0: no child could be made).
struct ChildOutcome {
    bool exited = false;
    bool answer = false;  // what the body returned; false unless exited
    int signal = 0;
};

// Runs body in a forked child whose files cannot grow beyond limit bytes.
// With ignoreSigxfsz a write past the limit fails with EFBIG; without it
// the kernel ends the child mid-write, as a crash would.
ChildOutcome RunWithFileSizeLimit(std::uint64_t limit, const std::function<bool()>& body, bool ignoreSigxfsz = true);

// Runs body in a forked child that SIGALRM ends after the given seconds, so
// that a call which blocks fails the test instead of hanging it.
ChildOutcome RunWithAlarm(unsigned seconds, const std::function<bool()>& body);

}  // namespace ostrel::test
