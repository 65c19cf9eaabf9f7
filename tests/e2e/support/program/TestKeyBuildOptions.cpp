// The build options of ostrel-sendral-testkey, the program the tests of the
// update roads run: it verifies with the tests' own key, and the tree it may
// replace is the one it runs from (<tree>/bin/<program>), which the tests lay
// out in a temporary folder. The installed program never has these.
#include <filesystem>

#include "Services/BuildOptions.h"
#include "e2e/support/TestBundleKey.h"

std::string BuildBundlePublicKeyHex() { return e2e::TestBundlePublicKeyHex(); }

std::string BuiltInstallPrefix() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec || executable.parent_path().filename() != "bin") return {};
    return executable.parent_path().parent_path().string();
}
