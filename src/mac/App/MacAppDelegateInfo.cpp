// The program's version, the system's, the machine's model, and the crash
// reporter's settings.
#include "App/MacAppDelegate.h"

#include "Services/ProgramInfo.h"
#include "Services/ProgramSettings.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"

// Answers version and machine queries from the program's information, its settings and the
// system's firmware files, keeping no state.
std::string MacAppDelegate::getAppVersion() { return ProgramVersion(); }

std::string MacAppDelegate::getOSVersion() { return OperatingSystemText(); }

std::string MacAppDelegate::getDeviceModel() { return getDeviceModel("/sys/devices/virtual/dmi/id"); }

std::string MacAppDelegate::getDeviceModel(const std::string& dmiFolder) {
    const std::optional<std::string> model = ReadFileContents(dmiFolder + "/product_name");
    // The system ends the file with a newline, which is trimmed; a name of blanks alone becomes
    // empty and gives the unknown model.
    const std::string name = model ? Trim(*model, " \t\r\n") : std::string();
    return name.empty() ? std::string(kUnknownDeviceModel) : name;
}

std::optional<std::string> MacAppDelegate::crashReporterDsn() { return ProgramSettings::Value("crashReportDsn"); }

std::string MacAppDelegate::crashReporterReleaseName() { return crashReporterApplicationName() + "@" + getAppVersion(); }
