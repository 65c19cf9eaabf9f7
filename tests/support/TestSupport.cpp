/*
 * Gives tests a throwaway folder, plain file access and child processes run under a limit. Both
 * runners fork, set the limit in the child alone, and turn the body's result into an exit status
 * that WaitForChild decodes, so the test process keeps its own limits and signal handling.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace ostrel::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ostrel-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
    // the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the symlink test a link to a folder outside would
        // have its target's permissions changed. A folder is visited before the iterator descends
        // into it, so the added rights come in time.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TestDataPath(const std::string& relative) {
    return std::string(OSTREL_TESTDATA_DIR) + "/" + relative;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream out;
    // An empty file sets failbit on out here, yet str() still returns an empty string.
    out << in.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write also surfaces here; left to the destructor, a failed flush would go
    // unnoticed.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

namespace {

ChildOutcome WaitForChild(pid_t child) {
    ChildOutcome outcome;
    int status = 0;
    pid_t waited = -1;
    // A signal handled by the parent can interrupt the wait, which is then repeated.
    while (child > 0 && (waited = ::waitpid(child, &status, 0)) == -1 && errno == EINTR) {
    }
    if (waited != child) {
        return outcome;
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        // A body returning true exits with 0, and false with 1.
        outcome.answer = WEXITSTATUS(status) == 0;
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

}  // namespace

ChildOutcome RunWithFileSizeLimit(std::uint64_t limit, const std::function<bool()>& body, bool ignoreSigxfsz) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, ignoreSigxfsz ? SIG_IGN : SIG_DFL);
        const rlimit fileSize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            std::abort();  // unlimited, the body would prove nothing
        }
        ::_exit(body() ? 0 : 1);
    }
    return WaitForChild(child);
}

ChildOutcome RunWithAlarm(unsigned seconds, const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        // A forked child inherits an ignored or handled SIGALRM; the default action makes the
        // alarm end it.
        std::signal(SIGALRM, SIG_DFL);
        ::alarm(seconds);
        ::_exit(body() ? 0 : 1);
    }
    return WaitForChild(child);
}

}  // namespace ostrel::test
