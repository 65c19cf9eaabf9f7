#include "kit/Dialogs.h"

#include "kit/HeadlessDialogs.h"
#include "kit/SharedService.h"
#include "Util/StringUtils.h"

namespace kit {

using SharedDialogs = SharedService<Dialogs, HeadlessDialogs>;

std::shared_ptr<Dialogs> Dialogs::shared() { return SharedDialogs::get(); }

std::string SavePanelRequest::answeredPath(const std::string& chosen) const {
    if (allowsOtherFileTypes || allowedExtensions.empty() || chosen.empty()) return chosen;
    const std::size_t slash = chosen.find_last_of('/');
    const std::size_t dot = chosen.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        const std::string extension = ToLower(chosen.substr(dot + 1));
        for (const std::string& allowed : allowedExtensions) {
            if (ToLower(allowed) == extension) return chosen;
        }
    }
    return chosen + "." + allowedExtensions.front();
}

std::shared_ptr<Dialogs> Dialogs::install(std::shared_ptr<Dialogs> dialogs) {
    return SharedDialogs::install(std::move(dialogs));
}

}  // namespace kit
