// The kit's contract on the headless backend: the driver moves the fake
// clock on, completes the page's evaluations and tells the file watcher what
// happened on disk.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "kit/KitContract.h"
#include "kit/headless/Backends.h"
#include "kit/headless/HeadlessDialogs.h"
#include "kit/headless/HeadlessFileWatcher.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/headless/HeadlessWebView.h"

namespace kit_contract {
namespace {

// Drives the contract without a desktop: the objects it casts to are the ones installed as the
// kit's shared instances, so what it does to them is what the tests see.
class HeadlessBackend : public KitBackend {
public:
    // The backends have to be installed before the lookups; a cast gives null when the shared
    // object is of another type.
    HeadlessBackend() {
        kit::headless::InstallBackends();
        queue_ = std::dynamic_pointer_cast<kit::HeadlessMainQueue>(kit::MainQueue::shared());
        watcher_ = std::dynamic_pointer_cast<kit::HeadlessFileWatcher>(kit::FileWatcher::shared());
        dialogs_ = std::dynamic_pointer_cast<kit::HeadlessDialogs>(kit::Dialogs::shared());
    }

    bool runUntil(const std::function<bool()>& done) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // The engine answers what was evaluated so far; what its answers
            // evaluate waits for the next turn.
            bool evaluating = false;
            // A view the contract has freed fails to lock and is skipped.
            for (const auto& weak : views_) {
                if (const auto view = weak.lock()) {
                    view->completeEvaluations();
                    // Still open after completeEvaluations() means a completion began another
                    // evaluation, so the loop needs one more turn.
                    evaluating = evaluating || view->openEvaluations() > 0;
                }
            }
            queue_->runUntilIdle();
            if (done()) return true;
            // The clock moves a millisecond at a time so that done() is asked between timers: with
            // some due at 20 and 120 ms, a test waiting for the first stops before the second.
            if (evaluating || queue_->pendingTimers() > 0) {
                queue_->advance(std::chrono::milliseconds(1));
                continue;
            }
            // Nothing due here: only other threads can make done() hold.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds(0)) return false;
            // Also wakes for a timer set by another thread, since only advance() above can make it
            // fall due. The result is dropped because the next turn asks done() again.
            queue_->runUntil([&] { return done() || queue_->pendingTimers() > 0; }, left);
        }
    }

    std::shared_ptr<kit::WebView> makeView(const std::shared_ptr<kit::Window>& window) override {
        auto view = std::dynamic_pointer_cast<kit::HeadlessWebView>(kit::WebView::make());
        window->setContent(view);
        // Held weakly: the contract lets go of a view before its page answers and expects the
        // completion to be released.
        views_.push_back(view);
        return view;
    }

    void writeFile(const std::string& path, const std::string& bytes) override {
        ostrel::test::WriteWholeFile(path, bytes);
        // Told by hand, and only after the bytes are on disk.
        watcher_->fileChanged(path);
    }

    void renameFile(const std::string& from, const std::string& to) override {
        // A failed ASSERT returns from here, so the watcher never hears of a rename that did not
        // happen.
        ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0);
        watcher_->fileRenamed(from, to);
    }

    bool answerAlert(int response) override { return dialogs_->answerAlert(response); }

private:
    std::shared_ptr<kit::HeadlessMainQueue> queue_;
    std::shared_ptr<kit::HeadlessFileWatcher> watcher_;
    std::shared_ptr<kit::HeadlessDialogs> dialogs_;
    std::vector<std::weak_ptr<kit::HeadlessWebView>> views_;
};

// The factory runs in each test's SetUp, so every test makes its own driver and installs the
// backends again.
INSTANTIATE_TEST_SUITE_P(Headless, KitContractTest,
                         testing::Values(Backend{"Headless", [] { return std::make_unique<HeadlessBackend>(); }}),
                         BackendName);

}  // namespace
}  // namespace kit_contract
