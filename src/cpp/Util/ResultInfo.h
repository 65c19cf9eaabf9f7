#pragma once
// The error record filled by the XML document model and the Scrivener sync.
// A road makes a fresh record and stops at its first failure, so whatever
// code and message it holds afterwards are the ones its caller reports.
#include <cstdint>
#include <string>
#include <vector>

struct ResultInfo {
    std::int32_t code = 0;             // 0 while nothing failed
    std::string message;               // the failure text; empty while code is 0
    std::vector<std::string> details;  // further detail texts
};
