/*
 * Forwards shared and install to SharedService<Pasteboard>, so callers reach the clipboard without
 * naming a backend's class.
 */
#include "kit/Pasteboard.h"

#include "kit/SharedService.h"

namespace kit {

using SharedPasteboard = SharedService<Pasteboard>;

std::shared_ptr<Pasteboard> Pasteboard::shared() { return SharedPasteboard::get(); }

std::shared_ptr<Pasteboard> Pasteboard::install(std::shared_ptr<Pasteboard> pasteboard) {
    return SharedPasteboard::install(std::move(pasteboard));
}

}  // namespace kit
