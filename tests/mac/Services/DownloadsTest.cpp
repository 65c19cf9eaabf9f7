// Downloads of the file-system service against a loopback HTTP server: files
// moved into place, failed items, the one completion on the main thread,
// cancellation and the allowed schemes.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "Services/OVBRGFileSystemDelegate.h"
#include "kit/HeadlessMainQueue.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::ScopedEnvironment;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// The test thread plays the main thread: it drives queue_, while an HTTP server answers on a
// thread of its own. slowStarted_ and released_ are shared with the server's handlers and so are
// guarded by mutex_. completions_ and completionThread_ have no lock, because the completion is
// expected to run on the test thread while it drives the queue.
class DownloadsTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            environment_.Set(name, std::nullopt);
        }
        // The queue that was installed before is kept so that TearDown can put it back for other
        // tests.
        previousQueue_ = kit::MainQueue::install(queue_);
        WriteWholeFile(dir_.file("local-secret"), "local file");

        // The captured name comes back in the body: "/file/first" answers "body of first". A
        // file's contents therefore show which URL filled it.
        server_.Get(R"(/file/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("body of " + request.matches[1].str(), "text/plain");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("error page", "text/html");
        });
        server_.Get("/redirect-here", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/file/redirected");
        });
        server_.Get("/redirect-nowhere", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;  // and no Location
            response.set_content("moved, but not said where", "text/plain");
        });
        server_.Get("/informational", [](const httplib::Request&, httplib::Response& response) {
            response.status = 101;  // ends the exchange without an error
            response.set_content("not a final answer", "text/plain");
        });
        // The redirect starts from an allowed scheme and points at a file that does exist, so
        // following it would leave a visible result.
        server_.Get("/redirect-to-file", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file://" + dir_.file("local-secret"));
        });
        // Holds the answer back until Release() or for 10 s at most. wait_for gives up the mutex
        // while it sleeps, otherwise Release() could not take it to set released_.
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock<std::mutex> lock(mutex_);
            slowStarted_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, 10s, [this] { return released_; });
            response.set_content("slow body", "text/plain");
        });
        // Binding before the thread starts makes the port known to Url() and lets the system
        // choose a free one. A failed bind gives no positive port.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // listen_after_bind blocks until the server is stopped, hence the thread. The loop after
        // it holds SetUp back until the server runs, so no test sends a request too early.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }

    void TearDown() override {
        // Release comes first, since a "/slow" handler that still waits would hold up the end of
        // the server for up to 10 s. The join must follow stop(), which is what lets the listening
        // thread return.
        Release();
        server_.stop();
        thread_.join();
        kit::MainQueue::install(previousQueue_);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Runs main-queue work until the completion has run (or time is up).
    bool WaitForCompletion() {
        // False means that 10 s passed without a completion, so callers assert on the result
        // before they look at files.
        return queue_->runUntil([this] { return completions_ > 0; }, 10s);
    }
    // The returned function captures the fixture by pointer, so it must not run after the test has
    // ended. It counts calls instead of setting a flag, so that a second completion would show.
    std::function<void()> CountingCompletion() {
        return [this] {
            ++completions_;
            completionThread_ = std::this_thread::get_id();
        };
    }
    // The predicate covers a handler that ran before this wait began: slowStarted_ is then already
    // true and no notification is needed.
    void WaitUntilSlowRequestArrived() {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 10s, [this] { return slowStarted_; }));
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that a handler cannot miss the change between testing the flag
        // and going to sleep. The flag stays true, so a later "/slow" request is answered at once.
        released_ = true;
        changed_.notify_all();
    }

    // Declared before dir_ and fs_ and so destroyed after them: the environment and the folder
    // outlast the service that uses them.
    ScopedEnvironment environment_;
    TempDir dir_;
    OVBRGFileSystemDelegate fs_;
    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::MainQueue> previousQueue_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    int completions_ = 0;
    std::thread::id completionThread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool slowStarted_ = false;
    bool released_ = false;
};

TEST_F(DownloadsTest, MovesEachArrivedFileIntoPlaceAndCompletesOnceOnTheMainThread) {
    // Both targets exist beforehand: "one" shows that an arrived file replaces the old one, "two"
    // that a failed item leaves it alone.
    WriteWholeFile(dir_.file("one"), "an older file");
    WriteWholeFile(dir_.file("two"), "kept: nothing arrived for it");
    std::vector<std::string> ids =
        fs_.downloadFiles({{Url("/file/first"), dir_.file("one")},
                           {Url("/missing"), dir_.file("two")},
                           {Url("/file/third"), dir_.file("three")},
                           {Url("/redirect-here"), dir_.file("four")},
                           {"http://127.0.0.1:1/refused", dir_.file("five")}},
                          CountingCompletion());
    // Five items make up one request, so there is one identifier.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].size(), 36u);

    ASSERT_TRUE(WaitForCompletion());
    EXPECT_EQ(completionThread_, std::this_thread::get_id());
    EXPECT_EQ(ReadWholeFile(dir_.file("one")), "body of first");
    // A reply that is not 2xx fails its item: no error page moves into place.
    EXPECT_EQ(ReadWholeFile(dir_.file("two")), "kept: nothing arrived for it");
    EXPECT_EQ(ReadWholeFile(dir_.file("three")), "body of third");
    EXPECT_EQ(ReadWholeFile(dir_.file("four")), "body of redirected");
    EXPECT_FALSE(FileExists(dir_.file("five")));
    // By the time the completion has run, the request has already left the list.
    EXPECT_FALSE(fs_.sessionList.hasUrlSession(ids[0]));

    // Nothing else is left behind, and the completion ran only once.
    queue_->runUntil([] { return false; }, 100ms);
    // The predicate above is never true, so the queue runs for the full 100 ms and a second
    // completion would have time to be counted.
    EXPECT_EQ(completions_, 1);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        // Catches leftover download files by their name; the count of entries below catches
        // leftovers of other names.
        EXPECT_EQ(entry.path().string().find(".download-"), std::string::npos) << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 5u);  // one, two, three, four and local-secret
}

// A final answer that is no success, though no error either, fails its item.
TEST_F(DownloadsTest, AnAnswerOutsideTheSuccessesKeepsTheOldFile) {
    // Each path serves twice: whole as the URL and, without its leading "/", as the file name, as
    // in "/informational" and "informational".
    const std::vector<std::string> paths = {"/redirect-nowhere", "/informational"};
    std::vector<std::pair<std::string, std::string>> items;
    for (const std::string& path : paths) {
        WriteWholeFile(dir_.file(path.substr(1)), "the old file");
        items.push_back({Url(path), dir_.file(path.substr(1))});
    }
    fs_.downloadFiles(items, CountingCompletion());
    ASSERT_TRUE(WaitForCompletion());
    for (const std::string& path : paths) {
        EXPECT_EQ(ReadWholeFile(dir_.file(path.substr(1))), "the old file") << path;
    }
}

// Neither a forbidden scheme given directly nor one reached by a redirect may produce a file. The
// completion still runs although each of the three items fails.
TEST_F(DownloadsTest, FetchesOnlyOverHttpAndHttpsRedirectsIncluded) {
    fs_.downloadFiles({{"file://" + dir_.file("local-secret"), dir_.file("direct")},
                       {Url("/redirect-to-file"), dir_.file("redirected")},
                       {"ftp://127.0.0.1/x", dir_.file("ftp")}},
                      CountingCompletion());
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_FALSE(FileExists(dir_.file("direct")));
    EXPECT_FALSE(FileExists(dir_.file("redirected")));
    EXPECT_FALSE(FileExists(dir_.file("ftp")));
}

TEST_F(DownloadsTest, ACancelledRequestMovesNothingAndNeverCompletes) {
    std::vector<std::string> ids = fs_.downloadFiles(
        {{Url("/slow"), dir_.file("slow")}, {Url("/file/quick"), dir_.file("quick")}}, CountingCompletion());
    // Cancelling before the request has reached the server would test a transfer that had not
    // begun, so the test waits for the handler first.
    WaitUntilSlowRequestArrived();
    fs_.cancelDownload(ids);
    // The entry goes at the moment of the call, while the server still holds its answer back.
    EXPECT_FALSE(fs_.sessionList.hasUrlSession(ids[0]));
    Release();

    // False is the wanted result here: 500 ms pass after the release without a completion. Nothing
    // is asserted about "quick", which may have arrived before the cancellation.
    EXPECT_FALSE(queue_->runUntil([this] { return completions_ > 0; }, 500ms));
    EXPECT_FALSE(FileExists(dir_.file("slow")));
    // Cancelling what is not listed does nothing.
    fs_.cancelDownload({ids[0], "not-a-request"});
}

// Without items no arrival can end the request, so its completion does not run and its identifier
// stays until cancelDownload takes it away.
TEST_F(DownloadsTest, ARequestWithoutItemsStaysListedUntilCancelled) {
    std::vector<std::string> ids = fs_.downloadFiles({}, CountingCompletion());
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(fs_.sessionList.hasUrlSession(ids[0]));
    EXPECT_FALSE(queue_->runUntil([this] { return completions_ > 0; }, 100ms));
    fs_.cancelDownload(ids);
    EXPECT_FALSE(fs_.sessionList.hasUrlSession(ids[0]));
}

// The missing folder is not created for the item; the other item and the completion go on as
// usual.
TEST_F(DownloadsTest, AnItemWhoseFolderIsMissingFailsAlone) {
    fs_.downloadFiles({{Url("/file/a"), dir_.file("no-folder/a")}, {Url("/file/b"), dir_.file("b")}},
                      CountingCompletion());
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_FALSE(FileExists(dir_.file("no-folder")));
    EXPECT_EQ(ReadWholeFile(dir_.file("b")), "body of b");
}

TEST(DownloadSessionListTest, StoresClearsAndCancelsUnderItsIdentifiers) {
    OVBRGDownloadSessionList list;
    auto first = std::make_shared<OVBRGUrlSession>();
    auto second = std::make_shared<OVBRGUrlSession>();
    int wakeUps = 0;
    // Cancelling a session calls its wake-up. The counter shows that this happens once, for the
    // cancel that finds the entry.
    second->setWakeUp([&wakeUps] { ++wakeUps; });
    list.storeUrlSession(first, "A");
    list.storeUrlSession(second, "B");

    // The result tells whether there was an entry to clear, so the second call with the same
    // identifier answers false.
    EXPECT_TRUE(list.clearUrlSession("A"));
    EXPECT_FALSE(list.clearUrlSession("A"));
    EXPECT_FALSE(first->isCancelled());  // cleared, not cancelled

    list.cancelUrlSession("B");
    EXPECT_FALSE(list.hasUrlSession("B"));
    EXPECT_TRUE(second->isCancelled());
    EXPECT_EQ(wakeUps, 1);
    // The entry left the list with the first cancel, so this call finds no session to wake and the
    // count stays 1.
    list.cancelUrlSession("B");
    EXPECT_EQ(wakeUps, 1);
}

}  // namespace
