#include "kit/ShellUpdater.h"

#include "kit/SharedService.h"

namespace kit {

using SharedShellUpdater = SharedService<ShellUpdater>;

void ShellUpdater::setDelegate(std::weak_ptr<ShellUpdaterDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<ShellUpdaterDelegate> ShellUpdater::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    // Gives null once the delegate is gone; otherwise the returned pointer keeps it alive while
    // the caller uses it.
    return delegate_.lock();
}

std::shared_ptr<ShellUpdater> ShellUpdater::shared() { return SharedShellUpdater::get(); }

std::shared_ptr<ShellUpdater> ShellUpdater::install(std::shared_ptr<ShellUpdater> updater) {
    return SharedShellUpdater::install(std::move(updater));
}

}  // namespace kit
