#pragma once
// The program laid out as an installed one, in a folder of the test's own:
// <root>/opt/ostrel-sendral/bin/ostrel-sendral (the built program) and its
// resources in share/ostrel-sendral, the editor and the reader being the
// stand-in page with the test's driver. Started from there it finds those
// resources, as an installed program does.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/support/PageDriver.h"
#include "e2e/support/ProgramProcess.h"

#ifndef OSTREL_PROGRAM_PATH
#error "the gui tests are built with the path of the program"
#endif

namespace e2e {

class InstalledProgram {
public:
    // program: the built program to lay out (the program, or the one built
    // with the tests' key for the update roads).
    InstalledProgram(const std::string& root, const PageDriver& driver,
                     const std::string& program = OSTREL_PROGRAM_PATH);

    const std::string& tree() const { return tree_; }
    std::string executable() const { return tree_ + "/bin/ostrel-sendral"; }
    std::string resources() const { return tree_ + "/share/ostrel-sendral"; }

    // Starts it on the desktop with the arguments and extra variables.
    std::unique_ptr<ProgramProcess> start(const TestDesktop& desktop, const std::vector<std::string>& arguments = {},
                                          const std::map<std::string, std::string>& extra = {}) const;

    // Lays out a tree like this one at another place (for an installer).
    static bool LayOut(const std::string& tree, const PageDriver& driver, const std::string& program);

private:
    std::string tree_;
};

// A document of the current format whose veradure JSON is json.
std::string VeradureDocumentBytes(const std::string& json);
// The veradure JSON of the document at path ("" when it does not read).
std::string VeradureJsonOfFile(const std::string& path);

}  // namespace e2e
