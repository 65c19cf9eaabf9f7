#pragma once
// The crash-reporting client. Once started, a crash (a fatal signal) writes
// a report, the signal and a backtrace, into the reports folder; the next
// start sends the reports an earlier run left to the reporting service, under
// the program's release and environment names, and removes each one the
// service took. Without a reporting address it is not started at all.
#include <optional>
#include <string>
#include <vector>

struct CrashReporterSettings {
    // "https://<key>@<host>/<project>"; none keeps the reporter off.
    std::optional<std::string> dsn;
    std::string release;
    std::string environment;
    std::string reportsFolder;
};

class CrashReporter {
public:
    CrashReporter() = delete;

    // Installs the handlers (once per process) and sends what is pending, on
    // a thread of its own. False when it stays off.
    static bool start(const CrashReporterSettings& settings);

    struct Dsn {
        std::string endpoint;  // where reports are posted
        std::string key;       // never logged
    };
    static std::optional<Dsn> parseDsn(const std::string& dsn);

    // The finished reports in the folder, oldest first.
    static std::vector<std::string> pendingReports(const std::string& folder);
    // The JSON event for one report.
    static std::string eventForReport(const std::string& report, const CrashReporterSettings& settings);
    // Posts one report; true when the service took it (a 2xx answer).
    static bool sendReport(const std::string& report, const CrashReporterSettings& settings, const Dsn& dsn);
};
