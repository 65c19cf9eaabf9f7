/*
 * Builds an engine web view and hands it a filter that turns each context-menu action into a
 * numeric tag and decides by that tag whether the item stays.
 */
#include "App/ContextMenuWKWebView.h"

std::shared_ptr<kit::WebView> ContextMenuWKWebView::make() {
    std::shared_ptr<kit::WebView> view = kit::WebView::make();
    view->setContextMenuFilter(willOpenMenuKeepsItem);
    return view;
}

bool ContextMenuWKWebView::willOpenMenuKeepsItem(kit::ContextMenuAction action) {
    const long tag = tagForAction(action);
    // Actions without a tag come back as 0 and therefore stay; a newly tagged action stays too
    // unless its number is added here.
    return tag != 57 && tag != 12;
}

long ContextMenuWKWebView::tagForAction(kit::ContextMenuAction action) {
    using A = kit::ContextMenuAction;
    switch (action) {
        case A::OpenLinkInNewWindow: return 1;
        case A::DownloadLink: return 2;
        case A::CopyLink: return 3;
        case A::OpenImageInNewWindow: return 4;
        case A::DownloadImage: return 5;
        case A::CopyImage: return 6;
        case A::Copy: return 8;
        case A::GoBack: return 9;
        case A::GoForward: return 10;
        case A::Stop: return 11;
        case A::Reload: return 12;
        case A::Cut: return 13;
        case A::Paste: return 14;
        case A::InspectElement: return 57;
        default: return 0;
    }
}
