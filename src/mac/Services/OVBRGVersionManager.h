#pragma once
// The platform half of the update manager: program updates go to the
// application delegate's update manager (on the main queue), and the
// built-in archives are those it names. Every program-update request is
// answered once, with false when there is no update manager. The bundle key is
// the build's (Services/BuildOptions.h); nothing else can set it.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Services/UpdateServicesHost.h"
#include "Update/OVVersionManager.h"

class OVBRGVersionManager : public OVVersionManager {
public:
    // This program's version and system, and the build's key.
    OVBRGVersionManager();
    OVBRGVersionManager(ShellInfo shell, BundleVerificationKey bundleKey);
    ~OVBRGVersionManager() override;

    void DownloadShellUpdateIfAvailable(const std::string& appcastUrl,
                                        std::function<void(bool const& readyToInstall)> done) override;
    void InstallShellUpdate() override;
    bool IsShellUpdateAvailable() override;
    bool IsShellUpdateReadyToInstall() override;
    std::string ReadInternalEditorAppVersionJson() override;
    std::string ReadInternalReaderAppVersionJson() override;

    // 64 hexadecimal digits (either case) give a key; anything else none.
    static BundleVerificationKey ParseBundleKeyHex(std::string_view hex);
    static BundleVerificationKey BuildBundleKey();

private:
    // The delegate's update manager (none before it has one); remembered for
    // the state queries, which other threads ask.
    std::shared_ptr<MacUpdateManager> FetchUpdateManager();
    std::shared_ptr<MacUpdateManager> RememberedUpdateManager();

    std::mutex managerMutex_;
    std::shared_ptr<MacUpdateManager> updateManager_;
};
