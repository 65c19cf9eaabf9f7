// The program's version, the system's, the machine's model, and the crash
// reporter's settings.
#include "App/MacAppDelegate.h"

#include <sys/utsname.h>

#include <charconv>
#include <cstring>

#include "Services/ProgramSettings.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"

#ifndef OSTREL_APP_VERSION
#define OSTREL_APP_VERSION "0.0.0"
#endif

std::string MacAppDelegate::getAppVersion() { return OSTREL_APP_VERSION; }

std::string MacAppDelegate::getOSVersion() {
    long numbers[3] = {0, 0, 0};
    utsname name {};
    if (::uname(&name) == 0) {
        const char* at = name.release;
        const char* end = at + std::strlen(at);
        for (long& number : numbers) {
            const std::from_chars_result read = std::from_chars(at, end, number);
            if (read.ec != std::errc()) break;
            at = read.ptr;
            if (at == end || *at != '.') break;
            ++at;
        }
    }
    return "Linux " + std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

std::string MacAppDelegate::getDeviceModel() {
    const std::optional<std::string> model = ReadFileContents("/sys/devices/virtual/dmi/id/product_name");
    return model ? Trim(*model, " \t\r\n") : std::string();
}

std::optional<std::string> MacAppDelegate::crashReporterDsn() { return ProgramSettings::Value("crashReportDsn"); }

std::string MacAppDelegate::crashReporterReleaseName() { return crashReporterApplicationName() + "@" + getAppVersion(); }
