/*
 * Turns a fatal signal into a text file and, at a later start, posts such files as JSON events
 * over HTTP. start checks the settings, fills two static buffers and only then installs the
 * handlers, because OnCrash takes the folder and header from those buffers. OnCrash writes under a
 * ".partial" name and renames to ".report", the extension pendingReports looks for, so a
 * half-written file is not picked up. Sending runs on a detached thread with its own copies of the
 * settings, and a file is removed only after the service has accepted it.
 */
#include "App/CrashReporter.h"

#include <curl/curl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include <json/json.h>

#include "App/MacAppDelegate.h"
#include "Services/CurlTransfers.h"
#include "Util/GuidFactory.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"
#include "WebBridge/MessagePayloads.h"
#include "kit/Log.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr char kReportExtension[] = ".report";

// Everything the handler needs is made ready before a crash: it may only
// call functions that are safe inside a signal handler.
char gFolder[4096];
// Filled by snprintf, which cuts the text to 1023 characters and a zero, so OnCrash can rely on
// strlen here.
char gHeader[1024];
// Set by the first start that gets past the checks. Later calls leave the folder and header as
// they are, even when given other settings, so a running handler never sees them change.
std::atomic<bool> gInstalled{false};

// Digits come out lowest first, so they are collected and then copied backwards: 120 is stored as
// 0, 2, 1 and written as "120". The do-while lets 0 produce "0". A 64-bit value has at most 20
// digits, so 24 places are enough.
void AppendNumber(char* out, std::size_t& at, std::size_t capacity, unsigned long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 24);
    while (n > 0 && at + 1 < capacity) out[at++] = digits[--n];
    out[at] = '\0';
}

// Leaves at on the closing zero, so calls can be chained to build one string. Text that does not
// fit is cut; at must be below capacity on entry.
void AppendText(char* out, std::size_t& at, std::size_t capacity, const char* text) {
    while (*text != '\0' && at + 1 < capacity) out[at++] = *text++;
    out[at] = '\0';
}

// write may accept fewer bytes than asked, so the loop carries on from where it stopped. An error
// ends it quietly, and OnCrash still goes on to finish the report.
void WriteAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, text, size);
        if (done <= 0) return;
        text += done;
        size -= static_cast<std::size_t>(done);
    }
}

void OnCrash(int signal) {
    // Room for the longest name: 4095 characters of folder, 7 for "/crash-", two numbers of up to
    // 20 digits, the dash and 8 for ".partial" make 4151, plus the zero.
    char temporary[4200];
    char final[4200];
    std::size_t t = 0;
    AppendText(temporary, t, sizeof temporary, gFolder);
    AppendText(temporary, t, sizeof temporary, "/crash-");
    AppendNumber(temporary, t, sizeof temporary, static_cast<unsigned long>(::time(nullptr)));
    AppendText(temporary, t, sizeof temporary, "-");
    AppendNumber(temporary, t, sizeof temporary, static_cast<unsigned long>(::getpid()));
    // Both names share the stem, such as "crash-1700000000-4321", and differ only in extension.
    // Copying t + 1 bytes takes the closing zero along.
    std::memcpy(final, temporary, t + 1);
    std::size_t f = t;
    AppendText(temporary, t, sizeof temporary, ".partial");
    AppendText(final, f, sizeof final, kReportExtension);

    // O_EXCL refuses a name that already exists. When the file cannot be created the report is
    // skipped, but the signal is still raised below.
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[64];
        std::size_t l = 0;
        AppendText(line, l, sizeof line, "signal: ");
        AppendNumber(line, l, sizeof line, static_cast<unsigned long>(signal));
        AppendText(line, l, sizeof line, "\n");
        WriteAll(fd, line, l);
        WriteAll(fd, gHeader, std::strlen(gHeader));
        // 11 is the length of the text with its line break; it must change with the text.
        WriteAll(fd, "backtrace:\n", 11);
        void* frames[128];
        const int count = ::backtrace(frames, 128);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary, final);
    }
    // The default action ends the process as the crash would have.
    struct sigaction fallback {};
    // The signal stays blocked while its own handler runs, so the raise below is held pending and
    // ends the process once OnCrash returns.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void InstallHandlers() {
    // A crash by stack overflow needs a stack of its own to report on.
    static char alternate[1 << 16];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    ::sigaltstack(&stack, nullptr);
    // The first backtrace loads what it needs; a crash must not.
    void* frames[4];
    ::backtrace(frames, 4);
    struct sigaction action {};
    action.sa_handler = OnCrash;
    // SA_ONSTACK moves the handler to the alternate stack. SA_RESETHAND restores the default
    // action on entry, so the same signal cannot run OnCrash over and over.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

// Without a write function libcurl prints the answer to standard output. It must return the full
// byte count, since any other number makes the transfer fail.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

// Splits the address into scheme, key, host and path, and builds the posting endpoint from them.
// Any part that is missing gives none, which start treats as reporting being off.
std::optional<CrashReporter::Dsn> CrashReporter::parseDsn(const std::string& dsn) {
    const std::size_t scheme = dsn.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    const std::string protocol = ToLower(dsn.substr(0, scheme));
    if (protocol != "http" && protocol != "https") return std::nullopt;
    const std::string rest = dsn.substr(scheme + 3);
    const std::size_t at = rest.find('@');
    const std::size_t slash = rest.find('/');
    // The "@" must come before the first slash, otherwise it belongs to the path and there is no
    // key.
    if (at == std::string::npos || at == 0 || slash == std::string::npos || at > slash) return std::nullopt;
    // A key written as "abc:def" before the "@" is cut at the colon and gives "abc".
    const std::string key = rest.substr(0, rest.find_first_of(":@"));
    const std::string host = rest.substr(at + 1, slash - at - 1);
    std::string path = rest.substr(slash + 1);
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string project(SplitFilePath(path).name);
    // Whatever precedes the project stays in front of "api/": the path "sub/42" gives the prefix
    // "sub/" and an endpoint ending in "/sub/api/42/store/".
    const std::string prefix = path.substr(0, path.size() - project.size());
    if (key.empty() || host.empty() || project.empty()) return std::nullopt;
    return Dsn{protocol + "://" + host + "/" + prefix + "api/" + project + "/store/", key};
}

std::vector<std::string> CrashReporter::pendingReports(const std::string& folder) {
    std::vector<std::string> reports;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; the loop then ends
    // and the list is simply empty or shorter.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("crash-", 0) == 0 && it->path().extension() == kReportExtension && it->is_regular_file(ec)) {
            reports.push_back(it->path().string());
        }
    }
    // Names start with the crash time in seconds, which has the same number of digits for all
    // present-day times, so sorting as text puts the oldest first.
    std::sort(reports.begin(), reports.end());
    return reports;
}

std::string CrashReporter::eventForReport(const std::string& report, const CrashReporterSettings& settings) {
    // Each call makes a new id, so a report that is tried again at a later start goes out under a
    // different one. The dashes are dropped and the letters lowered to give plain hex digits.
    std::string eventId = GuidFactory::NewGuidString();
    ReplaceAll(eventId, "-", "");
    Json::Value event(Json::objectValue);
    event["event_id"] = ToLower(eventId);
    event["timestamp"] = static_cast<Json::Int64>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    event["platform"] = "native";
    event["level"] = "fatal";
    event["release"] = settings.release;
    event["environment"] = settings.environment;
    // OnCrash writes the signal line first, so a report of signal 11 gets the message "Crash:
    // signal: 11".
    event["message"] = "Crash: " + FirstNonEmptyLine(report);
    event["extra"]["report"] = report;
    return CompactJsonText(event);
}

// Blocks until the transfer ends, 30 seconds at most, which is why start calls it from a separate
// thread.
bool CrashReporter::sendReport(const std::string& report, const CrashReporterSettings& settings, const Dsn& dsn) {
    InitialiseCurlOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return false;
    const std::string body = eventForReport(report, settings);
    const std::string auth = "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=ostrel-sendral/" +
                             MacAppDelegate::getAppVersion() + ", sentry_key=" + dsn.key;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, auth.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, dsn.endpoint.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer to this text, so body must outlive curl_easy_perform. The
    // header list likewise may be freed only after the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Keeps libcurl from using signals for its timeouts, which does not mix with running on a
    // secondary thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // curl_easy_perform also succeeds when the server answers with an error such as 404 or 500, so
    // the status has to be checked as well.
    return result == CURLE_OK && status >= 200 && status < 300;
}

// True means that reporting is on, not that anything was sent; the outcome of sending is only
// logged.
bool CrashReporter::start(const CrashReporterSettings& settings) {
    if (!settings.dsn) return false;
    const std::optional<Dsn> dsn = parseDsn(*settings.dsn);
    if (!dsn) {
        kit::Log("CrashReporter: the crash-report address is not usable; crash reporting is off");
        return false;
    }
    // A path too long for the buffer is refused, because a shortened one would name another
    // folder. 4095 characters still fit with the closing zero.
    if (settings.reportsFolder.empty() || settings.reportsFolder.size() >= sizeof gFolder) return false;
    if (!gInstalled.exchange(true)) {
        // Both buffers must be complete before InstallHandlers, since a crash can come at any
        // moment after it.
        std::snprintf(gFolder, sizeof gFolder, "%s", settings.reportsFolder.c_str());
        std::snprintf(gHeader, sizeof gHeader, "release: %s\nenvironment: %s\n", settings.release.c_str(),
                      settings.environment.c_str());
        InstallHandlers();
    }
    const std::vector<std::string> pending = pendingReports(settings.reportsFolder);
    if (pending.empty()) return true;
    kit::Log("CrashReporter: found " + std::to_string(pending.size()) + " crash report(s) from an earlier run");
    // Everything is captured by value because start returns, and its locals and the caller's
    // settings may be gone, while the thread is still sending.
    std::thread([pending, settings, dsn = *dsn] {
        for (const std::string& path : pending) {
            const std::optional<std::string> report = ReadFileContents(path);
            // A file that cannot be read is passed over and stays in the folder for the next
            // start.
            if (!report) continue;
            if (sendReport(*report, settings, dsn)) {
                std::error_code ec;
                // The error_code form does not throw; an exception leaving this thread would end
                // the program.
                std::filesystem::remove(path, ec);
                kit::Log("CrashReporter: sent a crash report from an earlier run");
            } else {
                kit::Log("CrashReporter: could not send a crash report; it is kept for the next start");
            }
        }
    }).detach();
    return true;
}
