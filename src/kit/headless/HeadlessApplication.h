#pragma once
// An application without a main loop, for tests: run() performs the launch
// for its arguments and returns at once; the test then drives the rest (a
// second start, the end).
#include <string>
#include <vector>

#include "kit/Application.h"

namespace kit {

class HeadlessApplication : public Application {
public:
    // Arguments naming files ("/path" or "file://") are opened as documents,
    // any other address goes to the open-URL handler; with none, a plain
    // launch.
    int run(int argc, char** argv) override;
    void terminate() override;

    // A start with these arguments: the launch when none ran yet, else what
    // a second start of the program hands over.
    void start(const std::vector<std::string>& arguments);
    bool terminated() const { return terminated_; }

private:
    bool startedUp_ = false;
    bool terminated_ = false;
};

}  // namespace kit
