/*
 * Builds an installed tree on disk and starts the program from it. LayOut puts the executable and
 * the packed resources in place and then has the PageDriver write the two page archives; start
 * runs the result as a child on a given desktop. Two helpers make and read documents for the
 * tests.
 */
#include "e2e/support/InstalledProgram.h"

#include <unistd.h>

#include <filesystem>

#include "Bridges/VeradureArchiverBridge.h"
#include "cpp/Archive/ArchiveFixture.h"
#include "support/TestSupport.h"

#ifndef OSTREL_BUILD_RESOURCES
#error "the gui tests are built with the path of the packed resources"
#endif

namespace e2e {

namespace fs = std::filesystem;

InstalledProgram::InstalledProgram(const std::string& root, const PageDriver& driver, const std::string& program)
    : tree_(root + "/opt/ostrel-sendral") {
    LayOut(tree_, driver, program);
}

// The tree must not hold an executable yet: link fails on an existing file, and so does copy_file,
// which is given no overwrite option.
bool InstalledProgram::LayOut(const std::string& tree, const PageDriver& driver, const std::string& program) {
    std::error_code ec;
    fs::create_directories(tree + "/bin", ec);
    const std::string resources = tree + "/share/ostrel-sendral";
    fs::create_directories(resources, ec);
    // A link to the built program where the file system allows one: it runs
    // under the tree's path all the same.
    const std::string executable = tree + "/bin/ostrel-sendral";
    if (::link(program.c_str(), executable.c_str()) != 0 && !fs::copy_file(program, executable, ec)) return false;
    fs::copy(OSTREL_BUILD_RESOURCES, resources, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    // Written after the copy, so that the driver's archives take the place of same-named ones from
    // the packed resources.
    return driver.writeArchive(resources + "/desktop.idxar") && driver.writeArchive(resources + "/desktop-readonly.idxar");
}

std::unique_ptr<ProgramProcess> InstalledProgram::start(const TestDesktop& desktop,
                                                        const std::vector<std::string>& arguments,
                                                        const std::map<std::string, std::string>& extra) const {
    // The executable's path comes first, as argv[0], followed by the caller's arguments.
    std::vector<std::string> words = {executable()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return std::make_unique<ProgramProcess>(ProgramProcess::Command{}, desktop, words, extra);
}

std::string VeradureDocumentBytes(const std::string& json) {
    return fixture::Build({{"attachments", {}}, {"veradure", {{"veradure3.json", "veradure3.json", json}}}}).bytes;
}

std::string VeradureJsonOfFile(const std::string& path) {
    // Declared before the reader so that the folder outlives it.
    ostrel::test::TempDir scratch;
    VeradureArchiverBridge reader(scratch.path());
    if (!reader.loadArchive(path)) return {};
    return reader.readVeradureJson().value_or("");
}

}  // namespace e2e
