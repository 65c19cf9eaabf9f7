#include "kit/Dialogs.h"

#include <cctype>

#include "kit/HeadlessDialogs.h"
#include "kit/SharedService.h"

namespace kit {

using SharedDialogs = SharedService<Dialogs, HeadlessDialogs>;

namespace {

bool HasAllowedExtension(const std::string& path, const std::vector<std::string>& extensions) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string extension = name.substr(dot + 1);
    for (const std::string& allowed : extensions) {
        if (allowed.size() != extension.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < allowed.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(allowed[i])) ==
                   std::tolower(static_cast<unsigned char>(extension[i]));
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> AllowedOpenPanelPaths(const OpenPanelRequest& request, const std::vector<std::string>& chosen) {
    if (request.allowedExtensions.empty()) return chosen;
    std::vector<std::string> allowed;
    for (const std::string& path : chosen) {
        if (HasAllowedExtension(path, request.allowedExtensions)) allowed.push_back(path);
    }
    return allowed;
}

std::string SavePanelPath(const SavePanelRequest& request, const std::string& chosen) {
    if (request.allowsOtherFileTypes || request.allowedExtensions.empty() ||
        HasAllowedExtension(chosen, request.allowedExtensions)) {
        return chosen;
    }
    return chosen + "." + request.allowedExtensions.front();
}

std::shared_ptr<Dialogs> Dialogs::shared() { return SharedDialogs::get(); }

std::shared_ptr<Dialogs> Dialogs::install(std::shared_ptr<Dialogs> dialogs) {
    return SharedDialogs::install(std::move(dialogs));
}

}  // namespace kit
