#pragma once
// The program's windows in this process: the GTK backend of the kit, the
// application delegate over the resources the build packed, on a test
// desktop. run() launches the application and runs the test's body once
// launching has finished, inside the main loop (waits inside it run the loop
// on), then ends the application.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/MacAppDelegate.h"
#include "App/MacDocument.h"
#include "e2e/support/TestDesktop.h"
#include "e2e/support/Waiting.h"

namespace e2e {

class WindowHarness {
public:
    WindowHarness();
    ~WindowHarness();
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;

    // Launches with the arguments (files or addresses), runs body, ends.
    // Answers the application's exit status.
    int run(const std::function<void(WindowHarness&)>& body, const std::vector<std::string>& arguments = {});

    TestDesktop& desktop() { return desktop_; }
    // The application's id on the session bus (one per process).
    const std::string& applicationId() const { return applicationId_; }
    LogRecorder& log() { return log_; }
    const std::shared_ptr<MacAppDelegate>& delegate() const { return delegate_; }
    std::vector<std::shared_ptr<MacDocument>> documents() const;
    // Waits for a first document and answers it.
    std::shared_ptr<MacDocument> firstDocument();
    // Waits for the first document's page to announce itself; none when it does not.
    std::shared_ptr<MacDocument> firstPage();

    // Waits until the document's page has announced itself.
    bool waitForPage(const MacDocument& document);
    // Evaluates a script in the document's page; false when it threw.
    bool evaluate(const MacDocument& document, const std::string& script);
    // Runs a stand-in page call and waits for the line it logs ("JS log: " + expected).
    bool pageLogs(const MacDocument& document, const std::string& script, const std::string& expected);
    // The stand-in page fetches url (or shows it as an image) and reports:
    // "<status> <length>" or "failed" ("loaded <width>x<height>" or "failed"
    // for images); "" when no report came.
    std::string probe(const MacDocument& document, const std::string& url);
    std::string probeImage(const MacDocument& document, const std::string& url);

private:
    std::string report(const MacDocument& document, const std::string& call, const std::string& url);

    TestDesktop desktop_;
    std::string applicationId_;
    int probes_ = 0;
    LogRecorder log_;
    std::shared_ptr<MacAppDelegate> delegate_;
};

}  // namespace e2e
