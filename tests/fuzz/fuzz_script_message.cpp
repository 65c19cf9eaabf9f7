// Page messages are outside input: any bytes posted as a script message must
// be dispatched or refused without a crash, and any bytes sent back must come
// out as a statement with nothing raw that could end its string literals.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <memory>
#include <string>

#include "WebBridge/ScriptMessageHandler.h"
#include "WebBridge/ScriptText.h"
#include "kit/headless/HeadlessWebView.h"
#include "kit/Log.h"
#include "kit/headless/Backends.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "mac/WebBridge/BridgeTestSupport.h"

namespace {

// Answers every image request at once with the requested URL's own bytes.
class AnsweringDelegate : public bridge_test::RecordingDelegate {
public:
    void webAppRequestImage(const std::string& url, ImageCompletion completion) override {
        completion(url, Bytes(url.begin(), url.end()));
    }
};

void CheckStatement(const std::string& text) {
    const std::string statement = MakeNativeCommsStatement(text, text);
    for (std::size_t i = 0; i < statement.size(); ++i) {
        const auto c = static_cast<unsigned char>(statement[i]);
        if (c < 0x20 || (c == 0xE2 && statement.compare(i, 2, "\xE2\x80") == 0 && i + 2 < statement.size() &&
                         (statement[i + 2] == '\xA8' || statement[i + 2] == '\xA9'))) {
            std::abort();
        }
    }
}

const std::shared_ptr<kit::HeadlessMainQueue>& queue() {
    static const auto instance = std::make_shared<kit::HeadlessMainQueue>();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        kit::SetLogSink([](const std::string&) {});
        // Tutorial messages write the user defaults: keep them out of the
        // user's own folder.
        static char folder[] = "/tmp/fuzz_script_message.XXXXXX";
        if (::mkdtemp(folder) != nullptr) {
            ::setenv("XDG_CONFIG_HOME", folder, 1);
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            });
        }
        kit::headless::InstallBackends();
        kit::MainQueue::install(queue());
        return true;
    }();
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckStatement(input);

    auto view = std::make_shared<kit::HeadlessWebView>();
    view->setUri("ostrelapp://editor/index.html?docId=F");
    auto delegate = std::make_shared<AnsweringDelegate>();
    auto handler = std::make_shared<ScriptMessageHandler>(view, delegate);
    view->postScriptMessage("nativeCommsBroadcast", input);
    queue()->runUntilIdle();
    view->completeEvaluations(std::string("error"));
    return 0;
}
