/*
 * Drives the real application inside the test process and lets a test look into its documents and
 * pages. run() queues the test's body on the main queue and then enters the application's loop, so
 * the body executes from within that loop. The waiting helpers turn the loop further from there,
 * which lets page callbacks arrive while the body is still on the stack. Script calls build on
 * evaluate(), and results come back as log lines that the recorder collects.
 */
#include "e2e/support/WindowHarness.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include "App/MacAppServices.h"
#include "App/MacDocumentController.h"
#include "kit/Application.h"
#include "kit/MainQueue.h"
#include "kit/WebView.h"
#include "kit/gtk/Backends.h"
#include "support/GccFalsePositives.h"

#ifndef OSTREL_BUILD_RESOURCES
#error "the gui tests are built with the path of the packed resources"
#endif

namespace e2e {

// The desktop's variables go in first, so that the locale and backend setup already see the
// temporary folders.
WindowHarness::WindowHarness() {
    desktop_.apply();
    kit::gtk::PrepareLocale();
    // One application id per process: runs of the harness never meet on a bus.
    applicationId_ = "com.tindlewick.OstrelSendral.Test" + std::to_string(::getpid());
    kit::gtk::InstallBackends(applicationId_);
}

// The shared application is not the harness's own, so it is told to let go of the delegate before
// the harness drops its reference.
WindowHarness::~WindowHarness() {
    kit::Application::shared()->setDelegate(nullptr);
    delegate_.reset();
}

int WindowHarness::run(const std::function<void(WindowHarness&)>& body, const std::vector<std::string>& arguments) {
    delegate_ = std::make_shared<MacAppDelegate>(OSTREL_BUILD_RESOURCES, MakeDefaultAppServices(OSTREL_BUILD_RESOURCES));
    const std::shared_ptr<kit::Application> application = kit::Application::shared();
    application->setDelegate(delegate_);
    kit::MainQueue::shared()->post([this, body, application] {
        if (RunMainLoopUntil([&] { return application->didFinishLaunching(); })) {
            body(*this);
        } else {
            ADD_FAILURE() << "the application did not finish launching";
        }
        // Reached after a failed launch too; otherwise run() would stay in the loop.
        application->terminate();
    });
    std::vector<std::string> words = {"ostrel-sendral"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into the strings, so words must not change from here on. The closing null
    // is not counted in the argc passed below.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return application->run(static_cast<int>(words.size()), argv.data());
}

// Empty before run() has made the delegate; documents of another type are skipped.
std::vector<std::shared_ptr<MacDocument>> WindowHarness::documents() const {
    std::vector<std::shared_ptr<MacDocument>> list;
    if (!delegate_) return list;
    for (const auto& document : delegate_->documentController().documents()) {
        if (auto mac = std::dynamic_pointer_cast<MacDocument>(document)) list.push_back(mac);
    }
    return list;
}

std::shared_ptr<MacDocument> WindowHarness::firstDocument() {
    RunMainLoopUntil([&] { return !documents().empty(); });
    const auto list = documents();
    return list.empty() ? nullptr : list.front();
}

std::shared_ptr<MacDocument> WindowHarness::firstPage() {
    std::shared_ptr<MacDocument> document = firstDocument();
    return document && waitForPage(*document) ? document : nullptr;
}

bool WindowHarness::waitForPage(const MacDocument& document) {
    return RunMainLoopUntil([&] { return document.reactIsInitialized(); });
}

// A missing web view or a timeout answers false without recording a test failure; only a script
// error adds one.
bool WindowHarness::evaluate(const MacDocument& document, const std::string& script) {
    if (!document.webView()) return false;
    // Shared: the answer may come after a wait that gave up.
    struct Outcome {
        bool finished = false;
        std::optional<std::string> error;
    };
    auto outcome = std::make_shared<Outcome>();
    document.webView()->evaluateJavaScript(script, [outcome](const std::optional<std::string>& error) {
        outcome->error = error;
        outcome->finished = true;
    });
    if (!RunMainLoopUntil([&] { return outcome->finished; })) return false;
    if (outcome->error) ADD_FAILURE() << "the page threw: " << *outcome->error;
    return !outcome->error;
}

bool WindowHarness::pageLogs(const MacDocument& document, const std::string& script, const std::string& expected) {
    return evaluate(document, script) && log_.waitFor("JS log: " + expected);
}

}  // namespace e2e

namespace e2e {

// Each call takes a fresh label, so its answer can't be confused with an earlier one. The first
// probe waits for "JS log: probe p1 ", and a line "JS log: probe p1 200 12" yields "200 12". The
// space after the label keeps p1 from matching p10.
std::string WindowHarness::report(const MacDocument& document, const std::string& call, const std::string& url) {
    // A false positive of GCC 12 (support/GccFalsePositives.h).
    OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
    const std::string label = "p" + std::to_string(++probes_);
    OSTREL_GCC_FALSE_POSITIVE_END
    const std::string head = "JS log: " + std::string(call == "probe" ? "probe " : "image ") + label + " ";
    // Quoting as JSON escapes quotes and backslashes, so the address stays one string literal in
    // the script.
    if (!evaluate(document, "standIn." + call + "('" + label + "', " + Json::valueToQuotedString(url.c_str()) + ")") ||
        !log_.waitFor(head)) {
        return {};
    }
    for (const std::string& line : log_.lines()) {
        if (line.rfind(head, 0) == 0) return line.substr(head.size());
    }
    return {};
}

std::string WindowHarness::probe(const MacDocument& document, const std::string& url) {
    return report(document, "probe", url);
}

std::string WindowHarness::probeImage(const MacDocument& document, const std::string& url) {
    return report(document, "probeImage", url);
}

}  // namespace e2e
