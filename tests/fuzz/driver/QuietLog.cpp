// Linked into every fuzz target: its inputs are malformed by design, and the
// line the code logs for each one would bury the fuzzer's own report.
#include <string>

#include "Util/Log.h"

namespace {

const bool kQuiet = [] {
    SetCoreLogSink([](const std::string&) {});
    return true;
}();

}  // namespace
