// The headless web view keeps to what the real one promises: completions come
// later, never inside evaluateJavaScript, and a handler may remove itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/headless/HeadlessWebView.h"

namespace {

TEST(WebViewTest, CompletionsComeLaterAndInOrder) {
    kit::HeadlessWebView view;
    std::vector<std::string> outcomes;
    // An empty error means success and is noted as "ok".
    view.evaluateJavaScript("a()", [&](const std::optional<std::string>& e) { outcomes.push_back(e.value_or("ok")); });
    view.evaluateJavaScript("b()", [&](const std::optional<std::string>& e) {
        outcomes.push_back(e.value_or("ok"));
        view.evaluateJavaScript("c()", [&](const std::optional<std::string>&) { outcomes.push_back("c"); });
    });
    EXPECT_TRUE(outcomes.empty());
    // Scripts are recorded when the call is made, before any of them completes.
    EXPECT_EQ(view.evaluatedScripts(), (std::vector<std::string>{"a()", "b()"}));

    // The one error goes to both evaluations open at this point. c(), begun by the second
    // completion, is left for the next call, so a completion that evaluates again cannot keep this
    // one going.
    view.completeEvaluations(std::string("TypeError"));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"TypeError", "TypeError"}));
    EXPECT_EQ(view.openEvaluations(), 1u);  // c() was started by a completion
    view.completeEvaluations();
    EXPECT_EQ(outcomes.back(), "c");
}

TEST(WebViewTest, MessagesReachTheirHandlerByName) {
    kit::HeadlessWebView view;
    std::vector<std::string> received;
    EXPECT_FALSE(view.postScriptMessage("bridge", "{}"));
    // The handler removes itself while it runs, so the first message is delivered and the next
    // finds no one and returns false.
    view.addScriptMessageHandler("bridge", [&](const std::string& json) {
        received.push_back(json);
        view.removeScriptMessageHandler("bridge");
    });
    EXPECT_TRUE(view.postScriptMessage("bridge", R"({"msg":"x"})"));
    EXPECT_FALSE(view.postScriptMessage("bridge", R"({"msg":"y"})"));
    EXPECT_FALSE(view.postScriptMessage("other", "{}"));
    // Only "x" arrived: neither the message after the removal nor the one to an unknown name was
    // kept for later.
    EXPECT_EQ(received, std::vector<std::string>{R"({"msg":"x"})"});
}

}  // namespace
