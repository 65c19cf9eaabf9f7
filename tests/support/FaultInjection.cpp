/*
 * Counts the calls that make file changes last and lets the n-th one fail, end the process or cut
 * the power. The wrappers at the end stand in for the C library's functions, and FaultyFileSystem
 * does the same for the file-system service; both ask Next, which follows the global gPlan.
 * Failures run in this process, while the other two faults run in a forked child that reports
 * through its exit code. For a power cut, gWatch remembers what was synced and CutPower puts the
 * watched folder back to that. These globals have no lock, so a body should make its counted calls
 * from one thread.
 */
#include "support/FaultInjection.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace ostrel::test {
namespace {

constexpr int kFaultExitCode = 42;  // the n-th call came
// The body ended before its n-th counted call. The parent compares only with the code above, so
// any other ending counts as not reached.
constexpr int kBodyEndedExitCode = 43;
// The tag is an extended attribute of the file itself, so it stays with the file through a rename,
// where a path would not. Links carry none and are remembered by their target instead.
constexpr const char* kTagName = "user.ostrel.fault-tag";

// EndAfterCall arises only when a process is to die at a call that asked to be completed first.
enum class Step { Go, Fail, EndAfterCall };

// Filled by position in the functions below, so the order of the fields matters.
struct Plan {
    bool armed = false;
    Fault fault = Fault::Fail;
    // Counted from 1, because count is raised before the comparison. With 0 no call ever matches,
    // which CountedCalls relies on.
    int failAt = 0;
    int error = EIO;  // what a failing call reports
    int count = 0;
    // Borrowed from the caller and must outlive the run; null means that names are not collected.
    std::vector<std::string>* log = nullptr;  // the calls' names, in turn
} gPlan;

// Set while the harness itself works on files: its own calls are not counted.
bool gInside = false;
// Syncs are only bookkept, not made: a test repeats thousands of them.
bool gSkipRealSyncs = false;

// Restores the earlier value instead of clearing it, so that leaving a nested scope does not
// switch counting on again too early.
class Inside {
public:
    Inside() : previous_(gInside) { gInside = true; }
    ~Inside() { gInside = previous_; }

private:
    bool previous_;
};

// What a power cut keeps, by file tag.
struct Entry {
    enum class Kind { File, Folder, Link } kind = Kind::File;
    // For a file this is its key in Watch::contents, for a folder its key in Watch::listings.
    std::string tagOrTarget;  // a link's target
};
using Listing = std::map<std::string, Entry>;

// What would survive a power cut, held in memory only. Data and names are kept apart because
// syncing a file saves its bytes, and syncing a folder saves which names it holds.
struct Watch {
    bool active = false;
    std::string root;
    PowerCutModel model = PowerCutModel::LoseUnsyncedNames;
    std::string rootTag;
    std::map<std::string, std::string> contents;  // tag -> bytes when last synced
    std::map<std::string, Listing> listings;      // folder tag -> entries when last synced
    std::string tagPrefix;
    unsigned long nextTag = 0;
} gWatch;

// An empty tag, or one longer than the buffer, reads as no tag. The call does not follow links.
std::optional<std::string> ReadTag(const std::string& path) {
    char value[128];
    const ssize_t length = ::lgetxattr(path.c_str(), kTagName, value, sizeof value);
    return length > 0 ? std::optional<std::string>(std::string(value, static_cast<size_t>(length))) : std::nullopt;
}

// Replaces a tag that is already there. Process 4711 hands out "4711:1", then "4711:2".
std::string NewTag(const std::string& path) {
    const std::string tag = gWatch.tagPrefix + std::to_string(++gWatch.nextTag);
    ::lsetxattr(path.c_str(), kTagName, tag.data(), tag.size(), 0);
    return tag;
}

// A file without a tag has appeared since watching began, so it gets its first one here.
std::string TagOf(const std::string& path) {
    std::optional<std::string> tag = ReadTag(path);
    return tag ? *tag : NewTag(path);
}

std::string Contents(const std::string& path) {
    return FileExists(path) ? ReadWholeFile(path) : std::string();
}

// The folder's entries as they are now; entered, with its path and entry,
// for each one that is no link.
template <typename Entered>
Listing ListFolder(const std::string& folder, Entered&& entered) {
    Listing listing;
    std::error_code ec;
    // With the error code, a folder that cannot be read gives an empty listing instead of an
    // exception.
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        const std::string path = item.path().string();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) continue;
        Entry entry;
        if (S_ISLNK(status.st_mode)) {
            entry.kind = Entry::Kind::Link;
            entry.tagOrTarget = std::filesystem::read_symlink(path, ec).string();
        } else {
            entry.kind = S_ISDIR(status.st_mode) ? Entry::Kind::Folder : Entry::Kind::File;
            // The callback has to fill in tagOrTarget; the two callers differ only in whether they
            // keep a tag or replace it.
            entered(path, entry);
        }
        listing[item.path().filename().string()] = entry;
    }
    return listing;
}

// Keeps existing tags, so a renamed file still leads to the bytes saved under its old name. It
// saves no bytes itself.
Listing ListNow(const std::string& folder) {
    return ListFolder(folder, [](const std::string& path, Entry& entry) { entry.tagOrTarget = TagOf(path); });
}

// Everything below folder counts as synced as it is now, tagged anew.
void Snapshot(const std::string& folder, const std::string& tag) {
    // The recursion adds to the same map while this assignment is under way. That works because
    // the right side is evaluated first and a map's entries do not move on insertion.
    gWatch.listings[tag] = ListFolder(folder, [](const std::string& path, Entry& entry) {
        entry.tagOrTarget = NewTag(path);
        if (entry.kind == Entry::Kind::Folder) {
            Snapshot(path, entry.tagOrTarget);
        } else {
            gWatch.contents[entry.tagOrTarget] = Contents(path);
        }
    });
}

void StartWatching(const std::string& root, PowerCutModel model) {
    Inside inside;
    gWatch = Watch();
    gWatch.active = true;
    // Paths read from descriptors are already resolved, so a root reached through a link would
    // otherwise never match them.
    gWatch.root = std::filesystem::weakly_canonical(root).string();
    gWatch.model = model;
    gWatch.tagPrefix = std::to_string(::getpid()) + ":";
    gWatch.rootTag = NewTag(gWatch.root);
    Snapshot(gWatch.root, gWatch.rootTag);
}

std::optional<std::string> DescriptorPath(int fd) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) return std::nullopt;
    return path.string();
}

bool IsWatched(const std::string& path) {
    // The slash keeps a sibling out: with root /t/a, the path /t/ab is not watched.
    return path == gWatch.root || path.starts_with(gWatch.root + "/");
}

// To be called only after a sync has succeeded; harness syncs and files outside the root are
// ignored.
void RecordSync(int fd) {
    if (!gWatch.active || gInside) return;
    Inside inside;
    const std::optional<std::string> path = DescriptorPath(fd);
    if (!path || !IsWatched(*path)) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return;
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    if (S_ISREG(status.st_mode)) {
        gWatch.contents[TagOf(*path)] = Contents(byDescriptor);
    } else if (S_ISDIR(status.st_mode)) {
        // Saves names and tags only. A new file listed here whose own data was never synced comes
        // back empty after the cut.
        gWatch.listings[TagOf(*path)] = ListNow(*path);
    }
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    ::close(fd);
}

// Each file's data back to what was last synced; names as they are.
void LoseUnsyncedData(const std::string& folder) {
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        const std::string path = item.path().string();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            LoseUnsyncedData(path);
        } else if (S_ISREG(status.st_mode)) {
            const std::optional<std::string> tag = ReadTag(path);
            const auto synced = tag ? gWatch.contents.find(*tag) : gWatch.contents.end();
            // A file that was never synced has no tag, or none with saved bytes, and is left empty
            // under its name.
            const std::string bytes = synced != gWatch.contents.end() ? synced->second : std::string();
            if (Contents(path) != bytes) WriteFileBytes(path, bytes);
        }
    }
}

// The folder as its last sync left it, and so on below it.
void Rebuild(const std::string& folder, const std::string& tag) {
    const auto listing = gWatch.listings.find(tag);
    // A folder that was made but never synced has no listing and stays empty.
    if (listing == gWatch.listings.end()) return;
    for (const auto& [name, entry] : listing->second) {
        const std::string path = folder + "/" + name;
        switch (entry.kind) {
            case Entry::Kind::Link:
                ::symlink(entry.tagOrTarget.c_str(), path.c_str());
                break;
            case Entry::Kind::Folder:
                ::mkdir(path.c_str(), 0755);
                Rebuild(path, entry.tagOrTarget);
                break;
            case Entry::Kind::File: {
                const auto synced = gWatch.contents.find(entry.tagOrTarget);
                WriteFileBytes(path, synced != gWatch.contents.end() ? synced->second : std::string());
                break;
            }
        }
    }
}

[[noreturn]] void CutPower(int exitCode) {
    // Deleting and rebuilding may pass through the wrappers below; without this they would be
    // counted and could start another cut.
    Inside inside;
    if (gWatch.active) {
        if (gWatch.model == PowerCutModel::LoseUnsyncedData) {
            LoseUnsyncedData(gWatch.root);
        } else {
            std::error_code ec;
            for (const auto& item : std::filesystem::directory_iterator(gWatch.root, ec)) {
                std::filesystem::remove_all(item.path(), ec);
            }
            // Starts from the root's last listing, so files renamed or created since then without
            // a folder sync are back under their old names or gone.
            Rebuild(gWatch.root, gWatch.rootTag);
        }
    }
    ::_exit(exitCode);
}

// Decides what the next counted call does; endsAfterCall: an ending comes
// just after the call instead of before it.
Step Next(const char* call, bool endsAfterCall) {
    // Harness calls neither raise the count nor appear in the log.
    if (!gPlan.armed || gInside) return Step::Go;
    if (gPlan.log != nullptr) gPlan.log->push_back(call);
    // Only the one call is hit. Later calls go through again, so a body can go on after an error,
    // and the count keeps rising.
    if (++gPlan.count != gPlan.failAt) return Step::Go;
    switch (gPlan.fault) {
        case Fault::Fail:
            return Step::Fail;
        case Fault::Die:
            if (endsAfterCall) return Step::EndAfterCall;
            ::_exit(kFaultExitCode);
        case Fault::PowerCut:
            // Does not return, and comes before the call even for renames, whatever endsAfterCall
            // says.
            CutPower(kFaultExitCode);
    }
    return Step::Go;
}

template <typename Signature>
Signature* Real(const char* name) {
    // Looks up the next definition after this one. Calling the function by its name would lead
    // back into the wrapper.
    return reinterpret_cast<Signature*>(::dlsym(RTLD_NEXT, name));
}

template <typename Call>
int Counted(const char* name, bool endsAfterCall, Call call) {
    const Step step = Next(name, endsAfterCall);
    if (step == Step::Fail) {
        // Fails as the C library does, with -1 and errno, and the real call is not made.
        errno = gPlan.error;
        return -1;
    }
    const int result = call();
    if (step == Step::EndAfterCall) ::_exit(kFaultExitCode);
    return result;
}

// Asks for endings before the call, so beyond Fail only Go can arrive here. C library calls that
// the operation makes through the wrappers are counted in addition.
template <typename Operation>
bool Guard(const char* name, Operation operation) {
    switch (Next(name, false)) {
        case Step::Fail:
            errno = gPlan.error;
            return false;
        default:
            return operation();
    }
}

}  // namespace

namespace {

// Runs body in this process under plan, with the faulty file-system service
// serving, so that its operations are counted as in a failing run.
int RunPlanned(const Plan& plan, const std::function<void()>& body) {
    FaultyFileSystem faulty;
    OVFileSystemDelegate* real = gFileSystemDelegate;
    gFileSystemDelegate = &faulty;
    gPlan = plan;
    body();
    // Read before the plan is reset, which would set it back to 0.
    const int count = gPlan.count;
    gPlan = Plan();
    gFileSystemDelegate = real;
    return count;
}

}  // namespace

FaultRun RunWithFailure(int n, int error, const std::function<void()>& body) {
    FaultRun run;
    // With n = 3 and a body that makes two counted calls this is false, which tells a caller
    // raising n that every call has been tried.
    run.reached = RunPlanned({true, Fault::Fail, n, error, 0, nullptr}, body) >= n;
    return run;
}

FaultRun RunWithFault(int n, Fault fault, const std::function<void()>& body, const std::string& watched,
                      PowerCutModel model) {
    // Runs in this process; watched and model play no part.
    if (fault == Fault::Fail) {
        return RunWithFailure(n, EIO, body);
    }
    FaultRun run;
    // Output still in the buffers would be copied into the child and could then be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        FaultyFileSystem faulty;
        // For a power cut the ordinary service stays, so only the C library calls are counted.
        if (fault == Fault::Die) gFileSystemDelegate = &faulty;
        // Before the plan is armed, so the starting state is recorded first and counts as synced.
        if (fault == Fault::PowerCut) StartWatching(watched, model);
        gPlan = {true, fault, n, EIO, 0, nullptr};
        body();
        // Even a body that ran to its end loses what it did not sync.
        if (fault == Fault::PowerCut) CutPower(kBodyEndedExitCode);
        ::_exit(kBodyEndedExitCode);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    run.reached = WIFEXITED(status) && WEXITSTATUS(status) == kFaultExitCode;
    return run;
}

std::vector<std::string> CountedCalls(const std::function<void()>& body) {
    std::vector<std::string> calls;
    // Position 0 of the result is the call that n = 1 would hit.
    RunPlanned({true, Fault::Fail, 0, EIO, 0, &calls}, body);
    return calls;
}

// Skipped syncs still count, can still fail and are still recorded as done.
ScopedSkipRealSyncs::ScopedSkipRealSyncs() : previous_(gSkipRealSyncs) { gSkipRealSyncs = true; }

ScopedSkipRealSyncs::~ScopedSkipRealSyncs() { gSkipRealSyncs = previous_; }

// Tries to set and remove the tag attribute, which not every file system supports.
bool PowerCutsWorkIn(const std::string& folder) {
    const char value = '1';
    return ::lsetxattr(folder.c_str(), kTagName, &value, 1, 0) == 0 && ::lremovexattr(folder.c_str(), kTagName) == 0;
}

bool FaultyFileSystem::copyFile(const std::string& source, const std::string& destination) {
    const auto writeHalf = [&] {
        const std::string bytes = FileExists(source) ? ReadWholeFile(source) : "";
        // Leaves a partly written copy: of 5 bytes, 2 arrive. A missing source gives an empty
        // file.
        WriteWholeFile(destination, bytes.substr(0, bytes.size() / 2));
    };
    switch (Next("copyFile", true)) {
        case Step::Go:
            return OVBRGFileSystemDelegate::copyFile(source, destination);
        case Step::Fail:
            writeHalf();
            return false;
        case Step::EndAfterCall:
            writeHalf();
            ::_exit(kFaultExitCode);
    }
    return false;
}

bool FaultyFileSystem::copyDirectory(const std::string& source, const std::string& destination) {
    return Guard("copyDirectory", [&] { return OVBRGFileSystemDelegate::copyDirectory(source, destination); });
}

bool FaultyFileSystem::moveItem(const std::string& source, const std::string& destination) {
    return Guard("moveItem", [&] { return OVBRGFileSystemDelegate::moveItem(source, destination); });
}

bool FaultyFileSystem::removeFile(const std::string& path) {
    return Guard("removeFile", [&] { return OVBRGFileSystemDelegate::removeFile(path); });
}

bool FaultyFileSystem::removeDirectory(const std::string& path) {
    return Guard("removeDirectory", [&] { return OVBRGFileSystemDelegate::removeDirectory(path); });
}

bool FaultyFileSystem::createDirectory(const std::string& path) {
    return Guard("createDirectory", [&] { return OVBRGFileSystemDelegate::createDirectory(path); });
}

std::ofstream FaultyFileSystem::openOutputStream(const std::string& path) {
    switch (Next("openOutputStream", false)) {
        case Step::Fail:
            // This device opens normally but refuses data with a full-disk error, so the failure
            // shows when the stream is flushed, not when it is opened.
            return std::ofstream("/dev/full", std::ios::binary);
        default:
            return OVBRGFileSystemDelegate::openOutputStream(path);
    }
}

}  // namespace ostrel::test

// The calls that make changes last, counted before the C library's.
using ostrel::test::Counted;
using ostrel::test::RecordSync;
using ostrel::test::Real;

extern "C" int fsync(int fd) {
    static auto* real = Real<int(int)>("fsync");
    const int result = Counted("fsync", false, [&] { return ostrel::test::gSkipRealSyncs ? 0 : real(fd); });
    // Only a sync that succeeded makes data last; a failed one leaves the earlier record in force.
    if (result == 0) RecordSync(fd);
    return result;
}

extern "C" int fdatasync(int fd) {
    static auto* real = Real<int(int)>("fdatasync");
    const int result = Counted("fdatasync", false, [&] { return ostrel::test::gSkipRealSyncs ? 0 : real(fd); });
    if (result == 0) RecordSync(fd);
    return result;
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto* real = Real<int(const char*, const char*)>("rename");
    // With true, a process that dies here has already renamed, so the state just after the change
    // is tested.
    return Counted("rename", true, [&] { return real(from, to); });
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    static auto* real = Real<int(int, const char*, int, const char*)>("renameat");
    return Counted("renameat", true, [&] { return real(fromFolder, from, toFolder, to); });
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    static auto* real = Real<int(int, const char*, int, const char*, unsigned)>("renameat2");
    return Counted("renameat2", true, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

extern "C" int unlink(const char* path) noexcept {
    static auto* real = Real<int(const char*)>("unlink");
    // With false, the process dies while the file is still there.
    return Counted("unlink", false, [&] { return real(path); });
}

extern "C" int unlinkat(int folder, const char* path, int flags) noexcept {
    static auto* real = Real<int(int, const char*, int)>("unlinkat");
    return Counted("unlinkat", false, [&] { return real(folder, path, flags); });
}

extern "C" int rmdir(const char* path) noexcept {
    static auto* real = Real<int(const char*)>("rmdir");
    return Counted("rmdir", false, [&] { return real(path); });
}
