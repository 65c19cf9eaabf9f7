/*
 * Builds its texts from build-time constants and from uname(2), whose release goes through one
 * parser, so a failed call and an unreadable release both still give three numbers.
 */
#include "Services/ProgramInfo.h"

#include <sys/utsname.h>

#include <array>
#include <charconv>
#include <cstdint>

#ifndef OSTREL_PROGRAM_VERSION
#error "the build defines OSTREL_PROGRAM_VERSION"
#endif

std::string ProgramVersion() { return OSTREL_PROGRAM_VERSION; }

std::string OperatingSystemTextForRelease(std::string_view release) {
    std::array<long, 3> numbers{0, 0, 0};
    const char* position = release.data();
    const char* end = release.data() + release.size();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        auto [next, error] = std::from_chars(position, end, numbers[i]);
        // from_chars accepts a minus sign, so "6.-1" parses as 6 and then -1; the negative number
        // becomes 0 and parsing stops, giving "Linux 6.0.0".
        if (error != std::errc() || numbers[i] < 0) {
            numbers[i] = 0;
            break;
        }
        position = next;
        if (position == end || *position != '.') break;
        ++position;
    }
    return "Linux " + std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

std::string OperatingSystemText() {
    struct utsname name {};
    // An empty release fails at the first number, which leaves all three at 0.
    if (::uname(&name) != 0) return OperatingSystemTextForRelease({});
    return OperatingSystemTextForRelease(name.release);
}

std::string PlatformName() { return "desktop"; }
