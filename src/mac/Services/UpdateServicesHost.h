#pragma once
// What the update services ask of the application delegate: the program-update
// manager (the update framework's delegate) and the paths of the two
// web-application archives built into the program. The delegate installs
// its answers at start-up; until then, and for any slot left empty, there is
// no program update ("no update", at once) and no built-in archive ("").
#include <functional>
#include <memory>
#include <string>

// The update framework's delegate, as the update manager uses it. Its methods
// run on the main thread; the two state queries may be asked from any thread.
class ShellUpdateManager {
public:
    virtual ~ShellUpdateManager();

    // Looks for a program update at the appcast address and downloads it;
    // callback(readyToInstall) runs once on the main thread, also when the
    // request is dropped or aborted (then with false).
    virtual void downloadShellUpdateIfAvailable(const std::string& appcastUrl, std::function<void(bool)> callback) = 0;
    // Installs a ready update at once and relaunches; nothing without one.
    virtual void installAvailableUpdate() = 0;
    virtual bool isUpdateAvailable() const = 0;
    virtual bool isReadyToInstall() const = 0;
};

struct UpdateServicesHost {
    // Asked on the main thread.
    std::function<std::shared_ptr<ShellUpdateManager>()> updateManager;
    std::function<std::string()> internalEditingArchivePath;
    std::function<std::string()> internalReadonlyArchivePath;
};

// Installs the application delegate's answers; answers the host it replaces.
UpdateServicesHost SetUpdateServicesHost(UpdateServicesHost host);
UpdateServicesHost CurrentUpdateServicesHost();

// What serves while no update manager is installed: every request finds no
// update, answered at once; nothing is ever ready.
class NoShellUpdateManager : public ShellUpdateManager {
public:
    void downloadShellUpdateIfAvailable(const std::string& appcastUrl, std::function<void(bool)> callback) override;
    void installAvailableUpdate() override {}
    bool isUpdateAvailable() const override { return false; }
    bool isReadyToInstall() const override { return false; }
};
