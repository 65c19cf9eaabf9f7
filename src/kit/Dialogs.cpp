/*
 * Hands out the shared dialog service and applies the file type rule to the paths a panel returns.
 * A request without allowed extensions lets every path through; otherwise a save path may get an
 * ending added, and an open path of another type is dropped.
 */
#include "kit/Dialogs.h"

#include "kit/HeadlessDialogs.h"
#include "kit/SharedService.h"
#include "Util/StringUtils.h"

namespace kit {

using SharedDialogs = SharedService<Dialogs, HeadlessDialogs>;

std::shared_ptr<Dialogs> Dialogs::shared() { return SharedDialogs::get(); }

namespace {

bool HasAllowedExtension(const std::string& path, const std::vector<std::string>& allowedExtensions) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, as in "/a.b/c", and one right after it
    // starts a hidden name, as in "/a/.pdf"; neither gives an extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        const std::string extension = ToLower(path.substr(dot + 1));
        for (const std::string& allowed : allowedExtensions) {
            if (ToLower(allowed) == extension) return true;
        }
    }
    return false;
}

}  // namespace

std::string SavePanelRequest::answeredPath(const std::string& chosen) const {
    if (allowsOtherFileTypes || allowedExtensions.empty() || chosen.empty()) return chosen;
    if (HasAllowedExtension(chosen, allowedExtensions)) return chosen;
    // With only "pdf" allowed, "/a/b.txt" becomes "/a/b.txt.pdf": the old ending stays.
    return chosen + "." + allowedExtensions.front();
}

std::vector<std::string> OpenPanelRequest::answeredPaths(const std::vector<std::string>& chosen) const {
    if (allowedExtensions.empty()) return chosen;
    std::vector<std::string> answered;
    for (const std::string& path : chosen) {
        if (HasAllowedExtension(path, allowedExtensions)) answered.push_back(path);
    }
    return answered;
}

std::shared_ptr<Dialogs> Dialogs::install(std::shared_ptr<Dialogs> dialogs) {
    return SharedDialogs::install(std::move(dialogs));
}

}  // namespace kit
