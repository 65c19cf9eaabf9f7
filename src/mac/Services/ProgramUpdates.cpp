#include "Services/ProgramUpdates.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "Services/MacUpdateManager.h"
#include "Services/OVBRGVersionManager.h"
#include "Services/ProgramInfo.h"
#include "Services/UpdateServicesHost.h"
#include "Update/AccountServerRequests.h"
#include "Util/Base64.h"
#include "kit/Log.h"
#include "kit/ProgramInstallTree.h"

namespace {

std::mutex& RelaunchMutex() {
    // Allocated and not freed, so that the lock still exists for a caller that comes during static
    // destruction.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::optional<std::string>& RequestedRelaunch() {
    static auto* path = new std::optional<std::string>();
    return *path;
}

}  // namespace

ProgramInstallation ProgramInstallationOf(const std::string& executablePath) {
    return {kit::InstallTreeOf(executablePath), executablePath};
}

ProgramInstallation RunningProgramInstallation() {
    char resolved[PATH_MAX];
    const char* executable = ::realpath("/proc/self/exe", resolved);
    return ProgramInstallationOf(executable != nullptr ? std::string(executable) : std::string());
}

std::shared_ptr<MacUpdateManager> ConfigureProgramUpdates(const ProgramInstallation& installation,
                                                          kit::ManifestShellUpdater::Relauncher relaunch) {
    kit::ManifestShellUpdater::Configuration configuration;
    configuration.installTree = installation.installTree;
    configuration.executablePath = installation.executablePath;
    configuration.currentVersion = ProgramVersion();
    // The feed is signed with the key the web-application bundles are: the build's.
    if (const BundleVerificationKey key = OVBRGVersionManager::BuildBundleKey()) {
        configuration.publicKeyBase64 = Base64EncodeBytes(key->data(), key->size());
    }
    configuration.allowLoopbackHttp = CurrentAccountServerSettings().allowLoopbackHttp;
    configuration.relaunch = std::move(relaunch);
    auto updater = std::make_shared<kit::ManifestShellUpdater>(std::move(configuration));
    kit::ShellUpdater::install(updater);

    std::shared_ptr<MacUpdateManager> manager = MacUpdateManager::create(updater);
    // Changes one slot of the current host, so archive paths installed earlier are kept. The
    // lambda's shared pointer keeps the manager alive for as long as the host holds it.
    UpdateServicesHost host = CurrentUpdateServicesHost();
    host.updateManager = [manager] { return manager; };
    SetUpdateServicesHost(std::move(host));
    manager->configureUpdater();
    return manager;
}

void InstallProgramUpdateAtQuit() { kit::ShellUpdater::shared()->installUpdateAtQuit(); }

void RequestProgramRelaunch(const std::string& executablePath) {
    std::lock_guard<std::mutex> lock(RelaunchMutex());
    RequestedRelaunch() = executablePath;
}

void RelaunchProgramIfRequested(char* const argv[]) {
    std::optional<std::string> path;
    {
        std::lock_guard<std::mutex> lock(RelaunchMutex());
        // Taking the path out leaves the slot empty, so a request is acted on once; a later
        // request overwrites one still waiting.
        path = std::exchange(RequestedRelaunch(), std::nullopt);
    }
    if (!path) return;
    ::execv(path->c_str(), argv);
    kit::Log("Could not start the updated program");
}
