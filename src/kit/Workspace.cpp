/*
 * Keeps the process's one workspace in a SharedService slot: install puts it there and shared
 * reads it.
 */
#include "kit/Workspace.h"

#include "kit/SharedService.h"

namespace kit {

using SharedWorkspace = SharedService<Workspace>;

std::shared_ptr<Workspace> Workspace::shared() { return SharedWorkspace::get(); }

std::shared_ptr<Workspace> Workspace::install(std::shared_ptr<Workspace> workspace) {
    return SharedWorkspace::install(std::move(workspace));
}

}  // namespace kit
