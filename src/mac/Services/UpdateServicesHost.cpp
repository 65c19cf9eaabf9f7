#include "Services/UpdateServicesHost.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& HostMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Never destroyed: request threads may still ask while the process exits.
UpdateServicesHost& Host() {
    static auto* host = new UpdateServicesHost();
    return *host;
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
