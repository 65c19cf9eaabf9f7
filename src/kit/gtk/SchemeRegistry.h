#pragma once
// Custom URL schemes on WebKitGTK. The engine takes a scheme handler per web
// context, not per view, so each scheme is registered once for the process
// and every request is handed to the view that made it, found in the table
// of live views; a request of a view that has gone, or of a scheme the view
// does not serve, fails. Each scheme is also registered as secure (the page
// is a secure context), CORS-enabled (pages of one scheme may fetch from the
// others) and local (pages of any other origin can neither load nor show
// its addresses, though the answers allow any origin).
#include <memory>
#include <string>

#include <webkit/webkit.h>

namespace kit::gtk {

class WebViewBackend;

void RegisterScheme(const std::string& scheme);
void AddLiveView(WebKitWebView* view, const std::weak_ptr<WebViewBackend>& backend);
void RemoveLiveView(WebKitWebView* view);

}  // namespace kit::gtk
