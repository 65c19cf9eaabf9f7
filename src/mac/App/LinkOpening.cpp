/*
 * Decides whether a link or path may go to the desktop and, if so, hands it to the workspace.
 * LinkTargetForUrl sorts a URL by its scheme: web and mail links pass unchanged, file URLs become
 * a path that IsRunnable must not recognise, and other schemes need a handler outside this
 * program. OpenLinkOnDesktop acts on that answer, while OpenFileOnDesktop starts from a path and
 * applies the same IsRunnable test. Refusals are logged without the URL or path.
 */
#include "App/LinkOpening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "kit/Log.h"
#include "kit/Workspace.h"

namespace {

// Extensions of files the desktop would run rather than show.
constexpr std::array<const char*, 20> kRunnableExtensions = {
    "desktop", "sh",  "bash", "zsh",      "csh", "ksh", "fish", "py",  "pl",    "rb",
    "php",     "jar", "exe",  "appimage", "run", "bin", "bat",  "cmd", "flatpakref", "com"};

// Content types of programs, as the desktop names them: native executables
// (scripts and AppImages are kinds of these), shared libraries, launchers,
// and the programs other runtimes start.
const std::vector<std::string> kProgramContentTypes = {
    "application/x-executable",        "application/x-pie-executable", "application/x-sharedlib",
    "application/x-shellscript",       "application/x-desktop",        "application/x-ms-dos-executable",
    "application/x-msdownload",        "application/x-java-archive",   "application/vnd.flatpak.ref",
};

// Schemes this program serves or answers itself: never another program's.
constexpr std::array<const char*, 5> kOwnSchemes = {kProgramUrlScheme, "ostrelapp", "ostrelembedded", "local",
                                                     "relative"};

// Goes from the name to the first bytes to the content type, so the desktop's type lookup is made
// only when the cheaper tests found nothing. stat follows symbolic links, so the kind of file is
// that of the link's target.
bool IsRunnable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;  // nothing there to run
    if (S_ISDIR(info.st_mode)) return false;
    const std::string extension = ToLower(GetFileExtension(path));
    for (const char* runnable : kRunnableExtensions) {
        // The extension was lowered first, so "Tool.SH" matches "sh".
        if (extension == runnable) return true;
    }
    if (!S_ISREG(info.st_mode)) return false;
    // A script says so in its first two bytes, whatever its name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    char head[2] = {};
    // A file shorter than two bytes fails the length test and is no script.
    const bool script = ::read(fd, head, 2) == 2 && head[0] == '#' && head[1] == '!';
    ::close(fd);
    return script || kit::Workspace::shared()->fileIsOfContentType(path, kProgramContentTypes);
}

// ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), lowered.
bool IsSchemeName(const std::string& scheme) {
    // Expects a lowered name, since capitals are rejected. "svn+ssh" passes; "3ds" fails on its
    // first character.
    if (scheme.empty() || scheme.front() < 'a' || scheme.front() > 'z') return false;
    for (char c : scheme) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

// The path of a file URL ("file:///a%20b", "file://localhost/a"); none for
// another host.
std::optional<std::string> FilePathOfUrl(const std::string& url) {
    std::string rest = url.substr(std::string("file://").size());
    // The query and fragment are cut before decoding, so an encoded question mark stays part of
    // the name: "/a%3Fb?x" becomes "/a%3Fb" and then "/a?b".
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Only the host is erased and the slash stays: "localhost/a" becomes "/a". Any other host, as
    // in "server/a", leaves no leading slash and is turned down next.
    if (StartsWithIgnoreCase(rest, "localhost/")) rest.erase(0, std::string("localhost").size());
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    const std::string path = UrlDecode(rest);
    // A decoded "%00" would end the path early in C calls, so the file tested could differ from
    // the one named.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace

std::optional<LinkTarget> LinkTargetForUrl(const std::string& url) {
    const std::size_t colon = url.find(':');
    // Text without a colon gets an empty scheme, which IsSchemeName rejects, so it ends in the
    // refusal at the bottom.
    const std::string scheme = colon == std::string::npos ? std::string() : ToLower(url.substr(0, colon));
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        return LinkTarget{LinkTarget::Kind::Uri, url};
    }
    // A form such as "file:/a" does not enter here, and the handler test below leaves out "file",
    // so it is refused.
    if (scheme == "file" && StartsWithIgnoreCase(url, "file://")) {
        const std::optional<std::string> path = FilePathOfUrl(url);
        if (!path) {
            kit::Log("Refused to open a file link that names no local file");
            return std::nullopt;
        }
        if (IsRunnable(*path)) {
            kit::Log("Refused to open a file link to a program, script or launcher");
            return std::nullopt;
        }
        return LinkTarget{LinkTarget::Kind::File, *path};
    }
    // These are refused even if the desktop reports a handler for them.
    const bool own = std::find(kOwnSchemes.begin(), kOwnSchemes.end(), scheme) != kOwnSchemes.end();
    if (!own && scheme != "file" && IsSchemeName(scheme) && kit::Workspace::shared()->hasHandlerForScheme(scheme)) {
        return LinkTarget{LinkTarget::Kind::Uri, url};
    }
    std::string shown;  // the page chose the text: only plain scheme characters are logged
    // At most 32 characters are looked at and others are dropped, so line breaks in a link cannot
    // forge log lines.
    for (char c : scheme.substr(0, 32)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') shown += c;
    }
    kit::Log("Refused to open a link of the scheme \"" + shown + "\"");
    return std::nullopt;
}

namespace {

// Completion for both kinds of opening; a success leaves no trace in the log.
void ReportOpen(bool launched, const std::string& error) {
    if (!launched) kit::Log("Could not open a link on the desktop: " + error);
}

}  // namespace

void OpenLinkOnDesktop(const std::string& url) {
    const std::optional<LinkTarget> target = LinkTargetForUrl(url);
    if (!target) return;
    if (target->kind == LinkTarget::Kind::Uri) {
        kit::Workspace::shared()->openUri(target->target, ReportOpen);
    } else {
        kit::Workspace::shared()->openFile(target->target, ReportOpen);
    }
}

// Takes a plain absolute path, with no percent-decoding. True means that the request was handed
// over; whether it opened is known only when ReportOpen runs.
bool OpenFileOnDesktop(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        kit::Log("Refused to open a file link that names no local file");
        return false;
    }
    if (IsRunnable(path)) {
        kit::Log("Refused to open a file link to a program, script or launcher");
        return false;
    }
    kit::Workspace::shared()->openFile(path, ReportOpen);
    return true;
}
