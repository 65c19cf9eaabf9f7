/*
 * Gives the base class this program's version, system and bundle key, and hands program updates to
 * the host's MacUpdateManager. Downloads and installs are posted to the main queue, where
 * FetchUpdateManager asks the host anew and remembers the manager it gets. The two state queries
 * read only that remembered pointer, so they answer false until a posted download or install has
 * fetched a manager.
 */
#include "Services/OVBRGVersionManager.h"

#include <atomic>
#include <memory>
#include <utility>

#include "Foundation/PlatformText.h"
#include "Services/BuildOptions.h"
#include "Services/MacUpdateManager.h"
#include "Services/ProgramInfo.h"
#include "Util/StringUtils.h"
#include "kit/MainQueue.h"

OVBRGVersionManager::OVBRGVersionManager()
    : OVBRGVersionManager(ShellInfo{ProgramVersion(), OperatingSystemText(), PlatformName()}, BuildBundleKey()) {}

OVBRGVersionManager::OVBRGVersionManager(ShellInfo shell, BundleVerificationKey bundleKey)
    : OVVersionManager(std::move(shell), bundleKey) {}

// Stopped here because a check still running in the base destructor would no longer reach this
// class's overrides.
OVBRGVersionManager::~OVBRGVersionManager() { StopPeriodicCheck(); }

BundleVerificationKey OVBRGVersionManager::ParseBundleKeyHex(std::string_view hex) {
    EdDsaBlake2b::Key key{};
    if (hex.size() != key.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = HexDigitValue(static_cast<unsigned char>(hex[2 * i]));
        const int low = HexDigitValue(static_cast<unsigned char>(hex[2 * i + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits make one byte, the high one first: "a7" gives 10 * 16 + 7 = 167.
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

BundleVerificationKey OVBRGVersionManager::BuildBundleKey() { return ParseBundleKeyHex(BuildBundlePublicKeyHex()); }

std::shared_ptr<MacUpdateManager> OVBRGVersionManager::FetchUpdateManager() {
    const UpdateServicesHost host = CurrentUpdateServicesHost();
    std::shared_ptr<MacUpdateManager> manager = host.updateManager ? host.updateManager() : nullptr;
    // The lock is taken only after the host has answered, so the host's code does not run under
    // it. A null answer leaves the earlier manager remembered.
    std::lock_guard<std::mutex> lock(managerMutex_);
    if (manager) updateManager_ = manager;
    return manager;
}

std::shared_ptr<MacUpdateManager> OVBRGVersionManager::RememberedUpdateManager() {
    std::lock_guard<std::mutex> lock(managerMutex_);
    return updateManager_;
}

void OVBRGVersionManager::DownloadShellUpdateIfAvailable(const std::string& appcastUrl,
                                                         std::function<void(bool const& readyToInstall)> done) {
    // However often the update manager answers, the update check hears once.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The exchange lets only the first answer through, even if two threads answer together. The
    // flag is shared because every copy of this function must see the same one.
    auto once = [answered, done = std::move(done)](bool readyToInstall) {
        if (!answered->exchange(true) && done) done(readyToInstall);
    };
    // The URL is converted now, since the caller's reference may be gone when the task runs.
    kit::MainQueue::shared()->post([this, url = ToNSString(appcastUrl), once] {
        const std::shared_ptr<MacUpdateManager> manager = FetchUpdateManager();
        if (!manager || !url) return once(false);
        manager->downloadShellUpdateIfAvailableFromUrl(*url, once);
    });
}

void OVBRGVersionManager::InstallShellUpdate() {
    kit::MainQueue::shared()->post([this] {
        if (const std::shared_ptr<MacUpdateManager> manager = FetchUpdateManager()) manager->installAvailableUpdate();
    });
}

bool OVBRGVersionManager::IsShellUpdateAvailable() {
    const std::shared_ptr<MacUpdateManager> manager = RememberedUpdateManager();
    return manager && manager->isUpdateAvailable();
}

bool OVBRGVersionManager::IsShellUpdateReadyToInstall() {
    const std::shared_ptr<MacUpdateManager> manager = RememberedUpdateManager();
    return manager && manager->isReadyToInstall();
}

std::string OVBRGVersionManager::ReadInternalEditorAppVersionJson() {
    const UpdateServicesHost host = CurrentUpdateServicesHost();
    // The host may leave this function unset, and calling an empty std::function would throw.
    return ReadBundleAppVersionJson(host.internalEditingArchivePath ? host.internalEditingArchivePath() : "");
}

std::string OVBRGVersionManager::ReadInternalReaderAppVersionJson() {
    const UpdateServicesHost host = CurrentUpdateServicesHost();
    return ReadBundleAppVersionJson(host.internalReadonlyArchivePath ? host.internalReadonlyArchivePath() : "");
}
