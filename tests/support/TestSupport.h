#pragma once
// Small helpers shared by the tests: a temporary folder that cleans up after
// itself, the path of the reference test data, and whole-file reads and writes
// that do not go through the code under test.
#include <cstdint>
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

}  // namespace ostrel::test
