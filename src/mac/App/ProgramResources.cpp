/*
 * Follows the running program's /proc link and takes the first folder holding "desktop.idxar":
 * /opt/x/bin/app tries /opt/x/bin/resources, then /opt/x/share/ostrel-sendral.
 */
#include "App/ProgramResources.h"

#include <filesystem>

std::string FindResourcesFolder() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path folder = executable.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / "resources", folder.parent_path() / "share" / "ostrel-sendral"}) {
        if (std::filesystem::is_regular_file(candidate / "desktop.idxar", ec)) return candidate.string();
    }
    return {};
}
