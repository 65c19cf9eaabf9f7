/*
 * Makes windows through the slot that holds the backend's factory and reports each one to the
 * application before the caller gets it.
 */
#include "kit/Window.h"

#include "kit/Application.h"
#include "kit/Factory.h"

namespace kit {

using WindowFactory = FactorySlot<Window>;

std::shared_ptr<Window> Window::make() {
    std::shared_ptr<Window> window = WindowFactory::make();
    Application::shared()->windowMade(window);
    return window;
}

std::optional<bool> Window::validateMenuItem(MenuItem& item) const {
    // A copy runs, so the handler may replace or clear itself.
    const MenuValidator validator = menuValidator_;
    return validator ? validator(item) : std::nullopt;
}

Window::Factory Window::installFactory(Factory factory) { return WindowFactory::install(std::move(factory)); }

}  // namespace kit
