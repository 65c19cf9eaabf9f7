#include "Services/OVBRGVersionManager.h"

#include <utility>

#include "Services/ProgramInfo.h"
#include "Util/StringUtils.h"
#include "kit/MainQueue.h"

#ifndef OSTREL_BUNDLE_PUBLIC_KEY_HEX
#define OSTREL_BUNDLE_PUBLIC_KEY_HEX ""
#endif

OVBRGVersionManager::OVBRGVersionManager()
    : OVBRGVersionManager(ShellInfo{ProgramVersion(), OperatingSystemText(), PlatformName()}, BuildBundleKey()) {}

OVBRGVersionManager::OVBRGVersionManager(ShellInfo shell, BundleVerificationKey bundleKey)
    : OVVersionManager(std::move(shell), bundleKey) {}

OVBRGVersionManager::~OVBRGVersionManager() { StopPeriodicCheck(); }

BundleVerificationKey OVBRGVersionManager::ParseBundleKeyHex(std::string_view hex) {
    EdDsaBlake2b::Key key{};
    if (hex.size() != key.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = HexDigitValue(static_cast<unsigned char>(hex[2 * i]));
        const int low = HexDigitValue(static_cast<unsigned char>(hex[2 * i + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

BundleVerificationKey OVBRGVersionManager::BuildBundleKey() { return ParseBundleKeyHex(OSTREL_BUNDLE_PUBLIC_KEY_HEX); }

std::shared_ptr<ShellUpdateManager> OVBRGVersionManager::FetchUpdateManager() {
    const UpdateServicesHost host = CurrentUpdateServicesHost();
    std::shared_ptr<ShellUpdateManager> manager = host.updateManager ? host.updateManager() : nullptr;
    if (!manager) manager = std::make_shared<NoShellUpdateManager>();
    std::lock_guard<std::mutex> lock(managerMutex_);
    updateManager_ = manager;
    return manager;
}

std::shared_ptr<ShellUpdateManager> OVBRGVersionManager::RememberedUpdateManager() {
    std::lock_guard<std::mutex> lock(managerMutex_);
    return updateManager_;
}

void OVBRGVersionManager::DownloadShellUpdateIfAvailable(const std::string& appcastUrl,
                                                         std::function<void(bool const& readyToInstall)> done) {
    kit::MainQueue::shared()->post([this, appcastUrl, done = std::move(done)] {
        FetchUpdateManager()->downloadShellUpdateIfAvailable(appcastUrl, [done](bool readyToInstall) {
            if (done) done(readyToInstall);
        });
    });
}

void OVBRGVersionManager::InstallShellUpdate() {
    kit::MainQueue::shared()->post([this] { FetchUpdateManager()->installAvailableUpdate(); });
}

bool OVBRGVersionManager::IsShellUpdateAvailable() {
    const std::shared_ptr<ShellUpdateManager> manager = RememberedUpdateManager();
    return manager && manager->isUpdateAvailable();
}

bool OVBRGVersionManager::IsShellUpdateReadyToInstall() {
    const std::shared_ptr<ShellUpdateManager> manager = RememberedUpdateManager();
    return manager && manager->isReadyToInstall();
}

std::string OVBRGVersionManager::ReadInternalEditorAppVersionJson() {
    const UpdateServicesHost host = CurrentUpdateServicesHost();
    return ReadBundleAppVersionJson(host.internalEditingArchivePath ? host.internalEditingArchivePath() : "");
}

std::string OVBRGVersionManager::ReadInternalReaderAppVersionJson() {
    const UpdateServicesHost host = CurrentUpdateServicesHost();
    return ReadBundleAppVersionJson(host.internalReadonlyArchivePath ? host.internalReadonlyArchivePath() : "");
}
