/*
 * Sorts launch arguments into files and addresses and passes them to the base class's launch
 * hooks, all before run() returns.
 */
#include "kit/headless/HeadlessApplication.h"

#include "Util/StringUtils.h"

namespace kit {

int HeadlessApplication::run(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    start(arguments);
    return 0;
}

void HeadlessApplication::start(const std::vector<std::string>& arguments) {
    if (!startedUp_) {
        // Set before the hook runs, so a start() made from within it does not start up twice.
        startedUp_ = true;
        didStartUp();
    }
    std::vector<std::string> files;
    std::vector<std::string> urls;
    for (const std::string& argument : arguments) {
        if (!argument.empty() && argument.front() == '/') {
            files.push_back(argument);
        } else if (StartsWithIgnoreCase(argument, "file://")) {
            files.push_back(argument.substr(7));
        } else {
            urls.push_back(argument);
        }
    }
    if (files.empty() && urls.empty()) {
        didActivate();
    } else {
        didOpen(files, urls);
    }
}

void HeadlessApplication::terminate() {
    terminated_ = true;
    didShutDown();
}

}  // namespace kit
