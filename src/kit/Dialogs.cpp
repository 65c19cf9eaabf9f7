#include "kit/Dialogs.h"

#include "kit/HeadlessDialogs.h"
#include "kit/SharedService.h"

namespace kit {

using SharedDialogs = SharedService<Dialogs, HeadlessDialogs>;

std::shared_ptr<Dialogs> Dialogs::shared() { return SharedDialogs::get(); }

std::shared_ptr<Dialogs> Dialogs::install(std::shared_ptr<Dialogs> dialogs) {
    return SharedDialogs::install(std::move(dialogs));
}

}  // namespace kit
