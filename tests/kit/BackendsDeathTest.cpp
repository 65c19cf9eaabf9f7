// A kit interface asked for before any backend was installed stops the
// process with the interface's name, instead of serving a fake.
#include <functional>

#include <gtest/gtest.h>

#include "kit/Dialogs.h"
#include "kit/MainQueue.h"
#include "kit/WebView.h"
#include "kit/Window.h"

namespace {

TEST(BackendsDeathTest, AskingForAnInterfaceNothingInstalledAbortsNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"kit::MainQueue", [] { kit::MainQueue::install(nullptr); kit::MainQueue::shared(); }},
        {"kit::Dialogs", [] { kit::Dialogs::install(nullptr); kit::Dialogs::shared(); }},
        {"kit::WebView", [] { kit::WebView::installFactory(nullptr); kit::WebView::make(); }},
        {"kit::Window", [] { kit::Window::installFactory(nullptr); kit::Window::make(); }},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(c.ask(), std::string("^kit: no backend installed for ") + c.name + "\n$") << c.name;
    }
}

}  // namespace
