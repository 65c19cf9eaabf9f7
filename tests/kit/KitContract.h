#pragma once
// What every backend of the kit promises, written once: the main queue's
// order and its delayed tasks, a web view's evaluations completing once,
// a file watch through renames and replaces, and alerts answering once.
// tests/kit/HeadlessContractTest.cpp runs it on the headless backend,
// tests/kit/gtk/GtkContractTest.cpp on the GTK one under a test display.
// A backend's driver plays what is outside the kit: the passing of time,
// the page's engine, the disk and the user.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Dialogs.h"
#include "kit/FileWatcher.h"
#include "kit/MainQueue.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "support/TestSupport.h"

namespace kit_contract {

class KitBackend {
public:
    virtual ~KitBackend() = default;
    // Runs the main thread's work until done() holds; false when it never does.
    virtual bool runUntil(const std::function<bool()>& done) = 0;
    // A view shown in window, with a page that evaluates scripts.
    virtual std::shared_ptr<kit::WebView> makeView(const std::shared_ptr<kit::Window>& window) = 0;
    // Another program's writes and renames, seen by the desktop's file watching.
    virtual void writeFile(const std::string& path, const std::string& bytes) = 0;
    virtual void renameFile(const std::string& from, const std::string& to) = 0;
    // The user answers the alert on show: a button's number or kAlertDismissed
    // (closed without a button). False when no alert shows.
    virtual bool answerAlert(int response) = 0;
};

struct Backend {
    const char* name;
    std::function<std::unique_ptr<KitBackend>()> make;
};

inline std::string BackendName(const testing::TestParamInfo<Backend>& info) { return info.param.name; }
inline void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

class KitContractTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override { backend_ = GetParam().make(); }
    bool RunUntil(const std::function<bool()>& done) { return backend_->runUntil(done); }

    ostrel::test::TempDir dir_;
    std::unique_ptr<KitBackend> backend_;
};

using namespace std::chrono_literals;

TEST_P(KitContractTest, PostsRunLaterOnTheMainThreadInEachPostersOrder) {
    const std::shared_ptr<kit::MainQueue> queue = kit::MainQueue::shared();
    std::string log;
    queue->post([&] {
        log += "a";
        queue->post([&] { log += "c"; });  // after what was queued before it
    });
    queue->post([&] { log += "b"; });
    EXPECT_EQ(log, "");

    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<int>> seen(kThreads);
    int ran = 0;
    bool elsewhere = false;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                queue->post([&, t, i] {
                    elsewhere = elsewhere || std::this_thread::get_id() != mainThread;
                    seen[t].push_back(i);
                    ++ran;
                });
            }
        });
    }
    const bool allRan = RunUntil([&] { return ran == kThreads * kEach && log.size() == 3; });
    for (std::thread& poster : posters) poster.join();
    ASSERT_TRUE(allRan);
    EXPECT_EQ(log, "abc");
    EXPECT_FALSE(elsewhere);
    for (const std::vector<int>& order : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(order[i], i);
    }
}

TEST_P(KitContractTest, DelayedTasksRunAsTheyFallDueAndACancelledOneNever) {
    const std::shared_ptr<kit::MainQueue> queue = kit::MainQueue::shared();
    std::string log;
    const kit::MainQueue::TimerId late = queue->postDelayed(120ms, [&] { log += "[late]"; });
    // What a cancelled task held is let go at once, and may cancel a timer as it goes.
    struct CancelsWhenLetGo {
        explicit CancelsWhenLetGo(kit::MainQueue::TimerId timer) : id(timer) {}
        ~CancelsWhenLetGo() { kit::MainQueue::shared()->cancel(id); }
        kit::MainQueue::TimerId id;
    };
    const kit::MainQueue::TimerId guarded = queue->postDelayed(40ms, [&] { log += "[guarded]"; });
    auto guard = std::make_shared<CancelsWhenLetGo>(guarded);
    const std::weak_ptr<CancelsWhenLetGo> held = guard;
    const kit::MainQueue::TimerId dropped = queue->postDelayed(60ms, [&log, guard] { log += "[dropped]"; });
    guard.reset();
    queue->postDelayed(20ms, [&] { log += "[early]"; });
    queue->post([&] { log += "[now]"; });

    EXPECT_NE(dropped, late);
    EXPECT_TRUE(queue->cancel(dropped));
    EXPECT_TRUE(held.expired());
    EXPECT_FALSE(queue->cancel(dropped));
    EXPECT_FALSE(queue->cancel(guarded));  // the guard cancelled it
    EXPECT_FALSE(queue->cancel(0));
    ASSERT_TRUE(RunUntil([&] { return log.find("[late]") != std::string::npos; }));
    EXPECT_EQ(log, "[now][early][late]");
    EXPECT_FALSE(queue->cancel(late));  // it has run
}

TEST_P(KitContractTest, EvaluationsCompleteOnceLaterAndInOrder) {
    const std::shared_ptr<kit::Window> window = kit::Window::make();
    const std::shared_ptr<kit::WebView> view = backend_->makeView(window);
    std::vector<std::string> outcomes;
    auto note = [&outcomes](std::string name) {
        return [&outcomes, name](const std::optional<std::string>& error) {
            outcomes.push_back(error ? name + ": " + *error : name);
        };
    };
    view->evaluateJavaScript("1 + 1", note("first"));
    view->evaluateJavaScript("'two'", [&](const std::optional<std::string>& error) {
        note("second")(error);
        view->evaluateJavaScript("3", note("begun by a completion"));
    });
    EXPECT_TRUE(outcomes.empty());
    ASSERT_TRUE(RunUntil([&] { return outcomes.size() >= 3; }));
    // Once each: by the time a later evaluation answers, none answered again.
    view->evaluateJavaScript("4", note("last"));
    ASSERT_TRUE(RunUntil([&] { return outcomes.size() >= 4; }));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"first", "second", "begun by a completion", "last"}));
    window->close();
}

TEST_P(KitContractTest, AViewFreedBeforeItsPageAnswersLetsItsCompletionGoUncalled) {
    const std::shared_ptr<kit::Window> window = kit::Window::make();
    std::shared_ptr<kit::WebView> view = backend_->makeView(window);
    bool called = false;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> held = token;
    view->evaluateJavaScript("1", [&called, token](const std::optional<std::string>&) { called = true; });
    token.reset();
    window->setContent(nullptr);
    view.reset();
    ASSERT_TRUE(RunUntil([&] { return held.expired(); }));
    EXPECT_FALSE(called);
    window->close();
}

TEST_P(KitContractTest, AWatchFollowsARenameInItsFolderAndCountsRewritesReplacesAndMoves) {
    const std::string file = dir_.file("doc.ostrel");
    const std::string renamed = dir_.file("renamed.ostrel");
    const std::string witnessFile = dir_.file("witness");
    std::filesystem::create_directories(dir_.file("elsewhere"));
    backend_->writeFile(file, "one");
    std::vector<kit::FileChange> seen;
    auto record = [](std::vector<kit::FileChange>& into) {
        return [&into](const kit::FileChange& change) { into.push_back(change); };
    };
    auto watch = kit::FileWatcher::shared()->watch(file, 20ms, record(seen));
    auto more = [&](std::size_t than) { return RunUntil([&] { return seen.size() > than; }); };
    auto last = [&] { return seen.back().path + (seen.back().renamed ? " (renamed)" : ""); };

    backend_->writeFile(file, "two");
    ASSERT_TRUE(more(0));
    EXPECT_EQ(last(), file);
    // Another program saves: a new file renamed over the name.
    std::size_t count = seen.size();
    backend_->writeFile(file + ".tmp", "three");
    backend_->renameFile(file + ".tmp", file);
    ASSERT_TRUE(more(count));
    EXPECT_EQ(last(), file);

    backend_->renameFile(file, renamed);
    ASSERT_TRUE(RunUntil([&] { return !seen.empty() && seen.back().renamed; }));
    EXPECT_EQ(last(), renamed + " (renamed)");
    EXPECT_EQ(watch->path(), renamed);

    // The old name is heard no more: a watch of a file changed after it hears first.
    count = seen.size();
    std::vector<kit::FileChange> witnessed;
    auto witness = kit::FileWatcher::shared()->watch(witnessFile, 20ms, record(witnessed));
    backend_->writeFile(file, "a new file under the old name");
    backend_->writeFile(witnessFile, "after it");
    ASSERT_TRUE(RunUntil([&] { return !witnessed.empty(); }));
    EXPECT_EQ(seen.size(), count);
    backend_->writeFile(renamed, "four");
    ASSERT_TRUE(more(count));
    EXPECT_EQ(last(), renamed);

    // Moved to another folder: a change where it was.
    count = seen.size();
    backend_->renameFile(renamed, dir_.file("elsewhere/renamed.ostrel"));
    ASSERT_TRUE(more(count));
    EXPECT_EQ(last(), renamed);
}

TEST_P(KitContractTest, AnAlertAnswersOnceAfterItClosesWithTheButtonOrItsDismissal) {
    const std::shared_ptr<kit::Window> parent = kit::Window::make();
    parent->present();
    const int responses[] = {kit::Dialogs::kFirstButton, kit::Dialogs::kFirstButton + 2, kit::Dialogs::kAlertDismissed};
    std::vector<std::vector<int>> answers;
    answers.reserve(std::size(responses));
    for (const int response : responses) {
        SCOPED_TRACE(response);
        std::vector<int>& answered = answers.emplace_back();
        kit::Dialogs::shared()->runAlert(parent, {kit::AlertRequest::Style::Warning, "Title", "Text", {"Yes", "No", "Cancel"}},
                                         [&answered](int answer) { answered.push_back(answer); });
        EXPECT_TRUE(answered.empty());
        ASSERT_TRUE(backend_->answerAlert(response));
        ASSERT_TRUE(RunUntil([&] { return !answered.empty(); }));
    }
    // Once each: the later alerts gave the earlier ones time to answer again.
    EXPECT_EQ(answers, (std::vector<std::vector<int>>{{responses[0]}, {responses[1]}, {responses[2]}}));
    parent->close();
}

}  // namespace kit_contract
