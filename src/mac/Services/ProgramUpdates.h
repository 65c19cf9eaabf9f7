#pragma once
// How the desktop program starts, ends and restarts its own updates:
// - start-up, before launching finishes: ConfigureProgramUpdates (in place of
//   the update manager's configureUpdater);
// - quit, after the periodic update check has stopped:
//   InstallProgramUpdateAtQuit;
// - the last step of main: RelaunchProgramIfRequested.
#include <memory>
#include <string>

#include "kit/ManifestShellUpdater.h"

class MacUpdateManager;

struct ProgramInstallation {
    // The folder the program was installed into, and its executable in it.
    std::string installTree;
    std::string executablePath;
};

// The program whose executable is executablePath, and the tree it lies in
// (<tree>/bin/<program>; none outside such a tree).
ProgramInstallation ProgramInstallationOf(const std::string& executablePath);
// The running program: its executable (/proc/self/exe, resolved now, while it
// still names the file that runs) and the tree it lies in.
ProgramInstallation RunningProgramInstallation();

// Makes the program's updater for the installation (the kit's updater from
// now on) and the one update manager, its delegate, which the update services
// reach as the application delegate's update manager; then configures it.
// After an immediate install, relaunch receives the new program's path: the
// program remembers it (RequestProgramRelaunch) and quits. Answers the manager.
std::shared_ptr<MacUpdateManager> ConfigureProgramUpdates(const ProgramInstallation& installation,
                                                          kit::ManifestShellUpdater::Relauncher relaunch);

// A prepared program update replaces the install tree.
void InstallProgramUpdateAtQuit();

// The program at executablePath is to start once this one has ended.
void RequestProgramRelaunch(const std::string& executablePath);
// Replaces the process with the program whose start was requested, with the
// same arguments; returns only when none was, or it could not be started.
void RelaunchProgramIfRequested(char* const argv[]);
