#include "kit/ShellUpdater.h"

#include "kit/HeadlessShellUpdater.h"
#include "kit/SharedService.h"

namespace kit {

using SharedShellUpdater = SharedService<ShellUpdater, HeadlessShellUpdater>;

std::shared_ptr<ShellUpdater> ShellUpdater::shared() { return SharedShellUpdater::get(); }

std::shared_ptr<ShellUpdater> ShellUpdater::install(std::shared_ptr<ShellUpdater> updater) {
    return SharedShellUpdater::install(std::move(updater));
}

}  // namespace kit
