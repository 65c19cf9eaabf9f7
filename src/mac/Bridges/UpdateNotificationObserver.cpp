/*
 * Connects update notifications to the handlers a window supplied, passing on a text from the
 * payload where the handler takes one. The registrations get only a weak reference to the
 * handlers, so they do not keep them alive.
 */
#include "Bridges/UpdateNotificationObserver.h"

#include <utility>

#include "Update/UpdateNotificationNames.h"
#include "Util/JsonUtils.h"

namespace {

using Handlers = UpdateNotificationObserver::Handlers;

// The text member of the notification's user information; "" without one.
std::string PayloadText(const kit::Notification& notification, const char* key) {
    // Without user information the text is empty and the handler still runs, so handlers must
    // accept an empty string.
    return notification.userInfo ? JsonGetString(*notification.userInfo, key) : std::string();
}

}  // namespace

UpdateNotificationObserver::UpdateNotificationObserver(Handlers handlers)
    : handlers_(std::make_shared<Handlers>(std::move(handlers))) {
    const std::weak_ptr<Handlers> weak = handlers_;
    // The callback is a plain function pointer: the lambdas below cannot capture and reach the
    // handlers only through their argument.
    auto observe = [&](const char* name, void (*act)(Handlers&, const kit::Notification&)) {
        observer_.observe(name, weak, act);
    };
    observe(kShowUpdateStatusNotification, [](Handlers& h, const kit::Notification&) {
        // Calling an empty std::function throws, so a handler left unset is skipped.
        if (h.showUpdateStatus) h.showUpdateStatus();
    });
    observe(kShowReleaseNotesNotification, [](Handlers& h, const kit::Notification&) {
        if (h.showReleaseNotes) h.showReleaseNotes();
    });
    observe(kJavascriptUpdatedNotification, [](Handlers& h, const kit::Notification&) {
        if (h.javascriptUpdated) h.javascriptUpdated();
    });
    observe(kShowWebsiteUpdatesNotification, [](Handlers& h, const kit::Notification& n) {
        if (h.showWebsiteUpdates) h.showWebsiteUpdates(PayloadText(n, "response"));
    });
    observe(kShowUpdateMessageNotification, [](Handlers& h, const kit::Notification& n) {
        if (h.showUpdateMessage) h.showUpdateMessage(PayloadText(n, "errorMsg"));
    });
}
