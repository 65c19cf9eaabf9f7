// Downloads of the file-system service against a loopback HTTP server: files
// moved into place, failed items, the one completion on the main thread,
// cancellation, the allowed schemes, and the bounds of size and time.
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include "kit/headless/HeadlessMainQueue.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/TestSupport.h"

namespace {
// While set on a thread, no thread can be started from it.
thread_local bool tRefuseThreads = false;
}  // namespace

// Stands in for the C library's, so that a test can refuse new threads.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (tRefuseThreads) return EAGAIN;
    return real(thread, attributes, start, argument);
}

namespace {

using namespace std::chrono_literals;
using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::ScopedEnvironment;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// What the tests let a file grow to.
constexpr std::uint64_t kBound = 64 * 1024;

class DownloadsTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            environment_.Set(name, std::nullopt);
        }
        // The loopback server speaks plain http: allowed only under the test switch.
        environment_.Set("OSTREL_ALLOW_LOOPBACK_HTTP", "1");
        previousQueue_ = kit::MainQueue::install(queue_);
        WriteWholeFile(dir_.file("local-secret"), "local file");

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
        server_.Get("/redirect-to-file", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file://" + dir_.file("local-secret"));
        });
        server_.Get("/redirect-to-http", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(Url("/file/plain"));
        });
        server_.Get("/encoding", [](const httplib::Request& request, httplib::Response& response) {
            std::string echoed = "[";
            echoed += request.get_header_value("Accept-Encoding");
            echoed += "]";
            response.set_content(echoed, "text/plain");
        });
        // n bytes, announced with their length or sent in chunks.
        server_.Get(R"(/sized/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::string(std::stoul(request.matches[1].str()), 'x'), "application/octet-stream");
        });
        server_.Get(R"(/chunked/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            auto left = std::make_shared<std::size_t>(std::stoul(request.matches[1].str()));
            response.set_chunked_content_provider("application/octet-stream", [left](size_t, httplib::DataSink& sink) {
                const std::string piece(std::min<std::size_t>(*left, 4096), 'x');
                *left -= piece.size();
                if (!sink.write(piece.data(), piece.size())) return false;
                if (*left == 0) sink.done();
                return true;
            });
        });
        // Bodies without end: at once, steadily (1 KiB every 20 ms), or two bytes at a time.
        Stream("/endless", 4096, 0ms);
        Stream("/steady", 1024, 20ms);
        Stream("/drip", 2, 500ms);
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock<std::mutex> lock(mutex_);
            slowStarted_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, 10s, [this] { return released_; });
            response.set_content("slow body", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }

    void TearDown() override {
        stopping_ = true;
        Release();
        server_.stop();
        thread_.join();
        kit::MainQueue::install(previousQueue_);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    DownloadFileItem Item(const std::string& path, const std::string& name, std::uint64_t maxBytes = kBound) const {
        return {Url(path), dir_.file(name), maxBytes};
    }

    void Stream(const std::string& path, std::size_t pieceSize, std::chrono::milliseconds pause) {
        server_.Get(path, [this, pieceSize, pause](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/octet-stream", [this, pieceSize, pause](size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(pause);
                    const std::string piece(pieceSize, 'x');
                    return !stopping_ && sink.write(piece.data(), piece.size());
                });
        });
    }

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
    std::atomic<bool> stopping_{false};
};

TEST_F(DownloadsTest, MovesEachArrivedFileIntoPlaceAndCompletesOnceOnTheMainThread) {
    WriteWholeFile(dir_.file("one"), "an older file");
    WriteWholeFile(dir_.file("two"), "kept: nothing arrived for it");
    std::vector<std::string> ids = fs_.downloadFiles({Item("/file/first", "one"),
                                                      Item("/missing", "two"),
                                                      Item("/file/third", "three"),
                                                      Item("/redirect-here", "four"),
                                                      {"http://127.0.0.1:1/refused", dir_.file("five"), kBound}},
                                                     CountingCompletion());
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
    EXPECT_FALSE(fs_.sessionList.hasUrlSession(ids[0]));

    // Nothing else is left behind, and the completion ran only once.
    queue_->runUntil([] { return false; }, 100ms);
    EXPECT_EQ(completions_, 1);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().string().find(".download-"), std::string::npos) << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 5u);  // one, two, three, four and local-secret
}

// A final answer that is no success, though no error either, fails its item.
TEST_F(DownloadsTest, AnAnswerOutsideTheSuccessesKeepsTheOldFile) {
    const std::vector<std::string> paths = {"/redirect-nowhere", "/informational"};
    std::vector<DownloadFileItem> items;
    for (const std::string& path : paths) {
        WriteWholeFile(dir_.file(path.substr(1)), "the old file");
        items.push_back(Item(path, path.substr(1)));
    }
    fs_.downloadFiles(items, CountingCompletion());
    ASSERT_TRUE(WaitForCompletion());
    for (const std::string& path : paths) {
        EXPECT_EQ(ReadWholeFile(dir_.file(path.substr(1))), "the old file") << path;
    }
}

TEST_F(DownloadsTest, FetchesOnlyOverHttpAndHttpsAndRedirectsOnlyToHttpsOutsideTheTestSwitch) {
    fs_.downloadFiles({{"file://" + dir_.file("local-secret"), dir_.file("direct"), kBound},
                       Item("/redirect-to-file", "redirected"),
                       {"ftp://127.0.0.1/x", dir_.file("ftp"), kBound},
                       Item("/redirect-to-http", "to-http")},
                      CountingCompletion());
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_FALSE(FileExists(dir_.file("direct")));
    EXPECT_FALSE(FileExists(dir_.file("redirected")));
    EXPECT_FALSE(FileExists(dir_.file("ftp")));
    EXPECT_EQ(ReadWholeFile(dir_.file("to-http")), "body of plain") << "loopback http under the switch";

    // Without the switch a redirect may lead to https alone. (The address
    // itself is the caller's to check, as for the HTTP client.)
    environment_.Set("OSTREL_ALLOW_LOOPBACK_HTTP", std::nullopt);
    completions_ = 0;
    fs_.downloadFiles({Item("/redirect-to-http", "refused"), Item("/file/direct", "plain")}, CountingCompletion());
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_FALSE(FileExists(dir_.file("refused")));
    EXPECT_EQ(ReadWholeFile(dir_.file("plain")), "body of direct");
}

// Each file may grow to its own bound and no further, and every transfer
// ends within its time, however the server sends; the bytes come as they
// are, never asked for in a compressed form.
TEST_F(DownloadsTest, EachFileEndsAtItsBoundItsDeadlineOrItsLowestSpeed) {
    fs_.downloadTimeLimits = {2s, 1, 60s};
    const struct {
        const char* path;
        std::uint64_t maxBytes;
        bool arrives;
    } cases[] = {
        {"/sized/65536", kBound, true},
        {"/sized/65537", kBound, false},
        {"/chunked/65536", kBound, true},
        {"/chunked/65537", kBound, false},
        {"/endless", kBound, false},
        {"/steady", 1ull << 40, false},  // within its bound, but past the deadline
        {"/encoding", kBound, true},
    };
    std::vector<DownloadFileItem> items;
    for (const auto& c : cases) {
        std::string name = std::string(c.path).substr(1);
        std::replace(name.begin(), name.end(), '/', '-');
        items.push_back(Item(c.path, name, c.maxBytes));
    }
    std::vector<std::string> ids = fs_.downloadFiles(items, CountingCompletion());
    ASSERT_TRUE(WaitForCompletion());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(FileExists(items[i].destinationPath), cases[i].arrives) << cases[i].path;
    }
    EXPECT_EQ(std::filesystem::file_size(dir_.file("chunked-65536")), kBound);
    EXPECT_EQ(ReadWholeFile(dir_.file("encoding")), "[]");
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().string().find(".download-"), std::string::npos) << entry.path();
    }
    EXPECT_FALSE(fs_.sessionList.hasUrlSession(ids[0]));

    // Two bytes at a time end long before any deadline.
    fs_.downloadTimeLimits = {1h, 1000, 1s};
    completions_ = 0;
    fs_.downloadFiles({Item("/drip", "drip")}, CountingCompletion());
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_FALSE(FileExists(dir_.file("drip")));
}

TEST_F(DownloadsTest, ACancelledRequestMovesNothingAndNeverCompletes) {
    std::vector<std::string> ids =
        fs_.downloadFiles({Item("/slow", "slow"), Item("/file/quick", "quick")}, CountingCompletion());
    WaitUntilSlowRequestArrived();
    fs_.cancelDownload(ids);
    EXPECT_FALSE(fs_.sessionList.hasUrlSession(ids[0]));
    Release();

    EXPECT_FALSE(queue_->runUntil([this] { return completions_ > 0; }, 500ms));
    EXPECT_FALSE(FileExists(dir_.file("slow")));
    // Cancelling what is not listed does nothing.
    fs_.cancelDownload({ids[0], "not-a-request"});
}

// Nothing to fetch, nothing that can start, no thread to fetch on: each
// request is still answered once, from the main queue, and leaves no entry.
TEST_F(DownloadsTest, ARequestThatFetchesNothingStillCompletesOnce) {
    const std::vector<std::vector<DownloadFileItem>> requests = {
        {},
        {Item("/file/a", "no-folder/a")},
        {Item("/file/b", "b")},  // asked with no thread to be had
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        completions_ = 0;
        tRefuseThreads = i == 2;
        std::vector<std::string> ids = fs_.downloadFiles(requests[i], CountingCompletion());
        tRefuseThreads = false;
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(completions_, 0) << "never inside the call";
        ASSERT_TRUE(WaitForCompletion());
        queue_->runUntil([] { return false; }, 50ms);
        EXPECT_EQ(completions_, 1);
        EXPECT_FALSE(fs_.sessionList.hasUrlSession(ids[0]));
    }
    EXPECT_FALSE(FileExists(dir_.file("b")));
}

TEST_F(DownloadsTest, AnItemWhoseFolderIsMissingFailsAlone) {
    fs_.downloadFiles({Item("/file/a", "no-folder/a"), Item("/file/b", "b")}, CountingCompletion());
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
