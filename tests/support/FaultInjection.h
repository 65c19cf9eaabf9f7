#pragma once
// Fault injection for write paths, after LevelDB's fault-injection
// environment: the calls that change files for good are counted, and the
// n-th one fails, ends the process, or cuts the power.
//
// Counted are the syncs, renames and removals of this program (fsync,
// fdatasync, rename, renameat, renameat2, unlink, unlinkat, rmdir: a test
// program that links this file reaches these before the C library's), and
// the operations of the file-system service while FaultyFileSystem serves it.
//
// A power cut keeps of the files below a watched folder what a disk would
// keep: each file's data as it was last synced (a file never synced is
// empty), and, in the stricter model, each folder's entries as they were when
// the folder was last synced (renames, new files and removals since are
// undone). Files are told apart by a tag in an extended attribute, so that a
// new file that reuses a removed one's inode number is still a new file.
#include <functional>
#include <string>
#include <vector>

#include "Services/OVBRGFileSystemDelegate.h"

namespace ostrel::test {

enum class Fault {
    Fail,      // the call fails: EIO, a full stream, false
    Die,       // the process ends there, as a crash would
    PowerCut,  // the disk keeps only what was synced, and the process ends
};

enum class PowerCutModel {
    LoseUnsyncedData,   // names stay as they are; data not synced is lost
    LoseUnsyncedNames,  // and entries of folders not synced since are undone as well
};

struct FaultRun {
    // The n-th call came and was faulted; false once the body makes fewer.
    bool reached = false;
};

// Runs body with the n-th counted call faulted. A failure runs in this
// process, with the faulty file-system service installed for the body's
// time; an ending or a power cut runs in a child. With a power cut, watched
// is the folder whose files it touches, and when the body ends before the
// n-th call the power is cut right after it.
FaultRun RunWithFault(int n, Fault fault, const std::function<void()>& body, const std::string& watched = "",
                      PowerCutModel model = PowerCutModel::LoseUnsyncedNames);

// A failure as above with the reason the system would give: the n-th call
// fails with error (an errno value) instead of EIO.
FaultRun RunWithFailure(int n, int error, const std::function<void()>& body);

// The counted calls that body makes, by name ("fsync", "renameat2", "copyFile"
// and so on), in turn, numbered as RunWithFault counts them; none of them
// faulted.
std::vector<std::string> CountedCalls(const std::function<void()>& body);

// While one lives, syncs are counted and bookkept for power cuts but not
// made: tests that repeat a write path thousands of times need no real ones.
class ScopedSkipRealSyncs {
public:
    ScopedSkipRealSyncs();
    ~ScopedSkipRealSyncs();
    ScopedSkipRealSyncs(const ScopedSkipRealSyncs&) = delete;
    ScopedSkipRealSyncs& operator=(const ScopedSkipRealSyncs&) = delete;

private:
    bool previous_;
};

// Whether the folder's file system keeps the tags a power cut needs.
bool PowerCutsWorkIn(const std::string& folder);

// The file-system service with every operation that writes counted as one
// call: a failing copy leaves half the file, a failing stream is one on a
// full device.
class FaultyFileSystem : public OVBRGFileSystemDelegate {
public:
    bool copyFile(const std::string& source, const std::string& destination) override;
    bool copyDirectory(const std::string& source, const std::string& destination) override;
    bool moveItem(const std::string& source, const std::string& destination) override;
    bool removeFile(const std::string& path) override;
    bool removeDirectory(const std::string& path) override;
    bool createDirectory(const std::string& path) override;
    std::ofstream openOutputStream(const std::string& path) override;
};

}  // namespace ostrel::test
