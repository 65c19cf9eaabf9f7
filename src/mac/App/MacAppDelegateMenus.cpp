// The application-wide menu items: the actions that end up at the delegate
// when no window takes them, and the check marks that follow preferences.
#include "App/MacAppDelegate.h"

#include "App/LinkOpening.h"
#include "App/MacAppServices.h"
#include "App/MainMenu.h"
#include "Services/ProgramSettings.h"
#include "WebBridge/PreferenceKeys.h"
#include "kit/Log.h"
#include "kit/Menu.h"
#include "kit/UserDefaults.h"

namespace {

constexpr char kHelpQuery[] = "utm_source=$desktop_app&utm_medium=in_app_link&utm_campaign=app_help_menu";

constexpr const char* kDelegateActions[] = {"undoBypass:", "redoBypass:", "selectAllBypass:", "checkForUpdateMenuAction:",
                                            "openHelpWebsite:"};

}  // namespace

std::optional<bool> MacAppDelegate::validateMenuItem(kit::MenuItem& item) {
    for (const char* action : kDelegateActions) {
        if (item.action() == action) return true;
    }
    return std::nullopt;
}

bool MacAppDelegate::performAction(const std::string& action, long) {
    if (action == "undoBypass:") {
        undoBypass();
    } else if (action == "redoBypass:") {
        redoBypass();
    } else if (action == "selectAllBypass:") {
        selectAllBypass();
    } else if (action == "checkForUpdateMenuAction:") {
        checkForUpdateMenuAction();
    } else if (action == "openHelpWebsite:") {
        openHelpWebsite();
    } else {
        return false;
    }
    return true;
}

// The three bypasses hand the plain action down the chain, where the main
// window's document takes it.
void MacAppDelegate::undoBypass() { kit::Application::shared()->sendAction("undo:", 0); }
void MacAppDelegate::redoBypass() { kit::Application::shared()->sendAction("redo:", 0); }
void MacAppDelegate::selectAllBypass() { kit::Application::shared()->sendAction("selectAll:", 0); }

void MacAppDelegate::checkForUpdateMenuAction() { services_->initiateCheckForLicensedUpdate(); }

void MacAppDelegate::openHelpWebsite() {
    const std::optional<std::string> site = ProgramSettings::Value("helpWebsiteUrl");
    if (!site) {
        kit::Log("MacAppDelegate: no help web site is set");
        return;
    }
    OpenLinkOnDesktop(*site + (site->find('?') == std::string::npos ? "?" : "&") + kHelpQuery);
}

void MacAppDelegate::updateTextSizeMenu() {
    static const std::pair<const char*, std::int64_t> kSizes[] = {
        {"Small", 12}, {"Medium", 13}, {"Large", 15}, {"Huge", 17}, {"Jumbo", 19}};
    const std::shared_ptr<kit::Menu> textSize = MainSubmenu({"View", "Text Size"});
    if (!textSize) return;
    const std::int64_t size = kit::UserDefaults::standard()->integerForKey(std::string(kGlobalFontSizeKey));
    for (const auto& item : textSize->items()) {
        bool on = false;
        for (const auto& [title, value] : kSizes) on = on || (item->title() == title && size == value);
        item->setState(on);
    }
}

void MacAppDelegate::updateInspectorToggleSettingMenu() {
    // The Inspector submenu holds neither title (its behaviour items are the
    // document's, whose check marks follow the page): nothing to mark there.
    const std::shared_ptr<kit::Menu> inspector = MainSubmenu({"View", "Inspector"});
    if (!inspector) return;
    const bool automatic =
        kit::UserDefaults::standard()->stringForKey(std::string(kInspectorBehaviorKey)) == "Automatic";
    if (auto item = inspector->itemWithTitle("Automatically Show/Hide")) item->setState(automatic);
    if (auto item = inspector->itemWithTitle("Manually Show/Hide")) item->setState(!automatic);
}
