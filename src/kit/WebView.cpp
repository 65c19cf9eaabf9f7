#include "kit/WebView.h"

#include "kit/Factory.h"

namespace kit {

using WebViewFactory = FactorySlot<WebView>;

std::shared_ptr<WebView> WebView::make() { return WebViewFactory::make(); }

WebView::Factory WebView::installFactory(Factory factory) { return WebViewFactory::install(std::move(factory)); }

}  // namespace kit
