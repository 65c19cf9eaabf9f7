#pragma once
// The ground of the roads run against the program itself: a test desktop on
// a session bus of its own with the desktop's file chooser simulated on it,
// the program laid out as an installed one whose stand-in page the test
// drives, and the program started from there as a child process.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e/support/FilePortal.h"
#include "e2e/support/InstalledProgram.h"
#include "e2e/support/PageDriver.h"
#include "e2e/support/ProgramProcess.h"
#include "e2e/support/ProgramMenubar.h"
#include "support/PrivateSessionBus.h"

namespace e2e {

inline constexpr char kApplicationId[] = "com.tindlewick.OstrelSendral";

class RoadTest : public testing::Test {
protected:
    explicit RoadTest(const std::string& program = OSTREL_PROGRAM_PATH)
        : installed_(desktop_.root(), driver_, program) {}

    // The program's environment: the bus, its file chooser, and extra.
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const {
        extra.emplace("DBUS_SESSION_BUS_ADDRESS", bus_.address());
        extra.emplace(FilePortal::kProgramVariable, FilePortal::kProgramValue);
        return extra;
    }
    std::unique_ptr<ProgramProcess> start(const std::vector<std::string>& arguments = {},
                                          const std::map<std::string, std::string>& extra = {}) {
        return installed_.start(desktop_, arguments, environment(extra));
    }
    // Ends the program as the desktop does at log-out, and waits for it.
    static bool quit(ProgramProcess& program) {
        program.signal(SIGTERM);
        const auto exit = program.waitForExit();
        return exit && exit->exited && exit->code == 0;
    }
    std::string home() const { return desktop_.home(); }

    TestDesktop desktop_;
    ostrel::test::PrivateSessionBus bus_;
    FilePortal portal_{bus_.address()};
    PageDriver driver_;
    InstalledProgram installed_;
};

}  // namespace e2e
