#include "Services/UpdateServicesHost.h"

#include <mutex>
#include <utility>

ShellUpdateManager::~ShellUpdateManager() = default;

namespace {

std::mutex& HostMutex() {
    static std::mutex mutex;
    return mutex;
}

UpdateServicesHost& Host() {
    static UpdateServicesHost host;
    return host;
}

}  // namespace

UpdateServicesHost SetUpdateServicesHost(UpdateServicesHost host) {
    std::lock_guard<std::mutex> lock(HostMutex());
    std::swap(Host(), host);
    return host;
}

UpdateServicesHost CurrentUpdateServicesHost() {
    std::lock_guard<std::mutex> lock(HostMutex());
    return Host();
}

void NoShellUpdateManager::downloadShellUpdateIfAvailable(const std::string&, std::function<void(bool)> callback) {
    if (callback) callback(false);
}
