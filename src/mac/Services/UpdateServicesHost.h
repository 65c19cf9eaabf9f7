#pragma once
// What the update services ask of the application delegate: its program-update
// manager (the updater's delegate) and the paths of the two web-application
// archives built into the program. The delegate installs its answers at
// start-up; until then, and for any slot left empty, there is no program
// update (every request answers "no update") and no built-in archive ("").
#include <functional>
#include <memory>
#include <string>

class MacUpdateManager;

struct UpdateServicesHost {
    // Asked on the main thread.
    std::function<std::shared_ptr<MacUpdateManager>()> updateManager;
    std::function<std::string()> internalEditingArchivePath;
    std::function<std::string()> internalReadonlyArchivePath;
};

// Installs the application delegate's answers; answers the host it replaces.
UpdateServicesHost SetUpdateServicesHost(UpdateServicesHost host);
UpdateServicesHost CurrentUpdateServicesHost();
