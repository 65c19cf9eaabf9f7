// The local data server over real loopback HTTP: fonts found and refused,
// origins allowed and refused, posts reaching (or not reaching) their
// listener on the main queue, and the bounds on bodies, time and connections.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include "WebBridge/DataServer.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/Log.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// Holds zero bytes, so a length taken up to the first zero would be wrong. Uses of it pass sizeof
// less one, which leaves out just the closing zero.
const char kFontBytes[] = "\x00\x01\x00\x00font-bytes";
// Placed in files outside the fonts folder. A response body containing it would mean that the
// server had left that folder.
const char kSecret[] = "outside-the-fonts-folder";
// All lower case, as the server compares origins letter by letter; the capitalised spelling is
// among the refused cases below.
const char kEditor[] = "ostrelapp://editor";
const char kDocumentId[] = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

// Notes each message together with the thread that delivered it, at the same index in both lists.
// There is no lock, as delivery is expected on the thread that runs the main queue.
class RecordingListener : public DataServerDelegate {
public:
    void handleMessageFromJavascriptApp(const Json::Value& message) override {
        messages.push_back(message);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<Json::Value> messages;
    std::vector<std::thread::id> threads;
};

// Keeps every announced port, so a test can tell one announcement from two.
class RestartRecorder : public DataServerRestartListener {
public:
    void webServerDidRestart(unsigned port) override { ports.push_back(port); }
    std::vector<unsigned> ports;
};

// Sets all three limits at once, in the order body size, request deadline, connections, so a test
// can tighten one and leave the others generous.
DataServer::Bounds Bounds(std::size_t maxBody, std::chrono::milliseconds deadline, std::size_t connections) {
    DataServer::Bounds bounds;
    bounds.maxBodyBytes = maxBody;
    bounds.requestDeadline = deadline;
    bounds.maxConnections = connections;
    return bounds;
}

// A connection of the test's own, for what a well-behaved client never sends.
class RawClient {
public:
    // Connecting over loopback succeeds once the kernel has queued the connection, so connected()
    // does not show that the server has accepted it yet.
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    // False once the server has closed its side for good.
    bool send(const std::string& bytes) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the test process. A partial write counts as failure too.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // What the server sends until it closes, or until the wait is over.
    std::string receiveUntilClosed(std::chrono::milliseconds wait) {
        std::string received;
        // The end is fixed once, so a server that keeps sending small pieces cannot stretch the
        // wait.
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!closed_) {
            // May be negative once the time is up. It is raised to 0 below, because poll takes a
            // negative timeout as waiting without end; with 0 it still picks up what has already
            // arrived.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) <= 0) break;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            // 0 is an orderly close and -1 an error such as a reset; both count as closed.
            if (got <= 0) {
                // Stays set, so later calls return at once with nothing instead of reading a
                // finished connection again.
                closed_ = true;
            } else {
                received.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return received;
    }

    // Whether the server has closed the connection, waiting at most so long.
    bool closedWithin(std::chrono::milliseconds wait) {
        // What arrives during the wait is read and dropped, so use receiveUntilClosed when the
        // answer itself matters.
        receiveUntilClosed(wait);
        return closed_;
    }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
};

class DataServerTest : public ::testing::Test {
protected:
    // Lays out a real font among entries that must not be served: a subfolder, a link to a file
    // above, a link into a neighbouring folder, and a pipe.
    void SetUp() override {
        previousQueue_ = kit::MainQueue::install(mainQueue);
        kit::SetLogSink([this](const std::string& line) { log.push_back(line); });
        ASSERT_EQ(::mkdir(resources_.file("Fonts").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(resources_.file("Fonts/sub").c_str(), 0700), 0);
        WriteWholeFile(resources_.file("Fonts/Font.ttf"), std::string(kFontBytes, sizeof kFontBytes - 1));
        WriteWholeFile(resources_.file("secret.txt"), kSecret);
        // The target is resolved from the link's own folder, so this leads to secret.txt beside
        // Fonts, a file that exists and would be readable if the link were followed.
        ASSERT_EQ(::symlink("../secret.txt", resources_.file("Fonts/link.ttf").c_str()), 0);
        // The name begins with Fonts, so a check that merely compared the start of the resolved
        // path would take this folder for the fonts folder.
        ASSERT_EQ(::mkdir(resources_.file("Fonts-extra").c_str(), 0700), 0);
        WriteWholeFile(resources_.file("Fonts-extra/extra.ttf"), kSecret);
        ASSERT_EQ(::symlink("../Fonts-extra/extra.ttf", resources_.file("Fonts/extra.ttf").c_str()), 0);
        // Opening a pipe for reading normally blocks until a writer comes, so a server that tried
        // it would leave the request hanging until the client's timeout.
        ASSERT_EQ(::mkfifo(resources_.file("Fonts/pipe.ttf").c_str(), 0600), 0);
    }
    void TearDown() override {
        // The server goes first, so that its threads post nothing more; what they had already
        // queued then runs while the sink and the queue are still installed.
        server.reset();
        mainQueue->runUntilIdle();
        kit::SetLogSink(nullptr);
        kit::MainQueue::install(previousQueue_);
    }

    // Failed assertions in here leave Start alone, not the test that called it. The defaulted
    // argument gives the server's ordinary bounds.
    void Start(const DataServer::Bounds& bounds = {}) {
        server = std::make_unique<DataServer>(resources_.path(), bounds);
        ASSERT_TRUE(server->isRunning());
        const std::string url = server->getUrl().value_or("");
        ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
        port = std::stoi(url.substr(17));
    }
    // A new client, and so a new connection, for each request. The read timeout turns a server
    // that does not answer into a failed result after 10 seconds instead of a hang.
    std::unique_ptr<httplib::Client> Client() const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(10, 0);
        return client;
    }
    httplib::Result Post(const std::string& path, const std::string& body, const char* origin = kEditor) {
        httplib::Headers headers;
        // A null origin leaves the header out altogether, which differs from sending an empty one.
        if (origin != nullptr) headers.emplace("Origin", origin);
        return Client()->Post(path, headers, body, "application/json");
    }

    std::shared_ptr<kit::HeadlessMainQueue> mainQueue = std::make_shared<kit::HeadlessMainQueue>();
    std::unique_ptr<DataServer> server;
    int port = 0;
    std::vector<std::string> log;

private:
    TempDir resources_;
    std::shared_ptr<kit::MainQueue> previousQueue_;
};

TEST_F(DataServerTest, ListensOnLoopbackAndTellsRestartListenersThePort) {
    auto recorder = std::make_shared<RestartRecorder>();
    auto gone = std::make_shared<RestartRecorder>();
    // The server is already listening when this returns, but the announcement still waits on the
    // main queue until the test runs it.
    Start();
    // The start is announced on the main queue, so windows registered by then hear it.
    server->registerRestartListener(recorder, kDocumentId);
    server->registerRestartListener(gone, "other");
    server->unregisterRestartListenerForId("other");
    mainQueue->runUntilIdle();
    // Comparing the whole list also shows that the port was announced exactly once.
    EXPECT_EQ(recorder->ports, std::vector<unsigned>{static_cast<unsigned>(port)});
    EXPECT_TRUE(gone->ports.empty());
    EXPECT_EQ(server->getUrl(), "http://127.0.0.1:" + std::to_string(port) + "/");

    server->stopServer();
    EXPECT_EQ(server->getUrl(), std::nullopt);
    // With nothing listening the connection fails, and the result converts to false because there
    // is no response at all.
    EXPECT_FALSE(Client()->Get("/Font.ttf"));
}

TEST_F(DataServerTest, DefaultServerIsTheOneItsOwnerNamed) {
    // Relies on no earlier test in the process having left a default server alive.
    EXPECT_EQ(DataServer::defaultDataServer(), nullptr);
    auto shared = std::make_shared<DataServer>(std::string("/nonexistent"));
    DataServer::setDefaultDataServer(shared);
    EXPECT_EQ(DataServer::defaultDataServer(), shared);
    // Dropping the owner's pointer is enough to clear the default, so the default does not keep
    // the server alive.
    shared.reset();
    EXPECT_EQ(DataServer::defaultDataServer(), nullptr);
}

TEST_F(DataServerTest, FontsComeOnlyFromRegularFilesOfTheFontsFolder) {
    Start();
    const std::string font(kFontBytes, sizeof kFontBytes - 1);
    struct Case {
        const char* path;
        int status;
        std::string body;
    };
    // A name that is merely not available gets 200 with an empty body, while a request whose last
    // component is no usable file name gets 400. /Fonts/../secret.txt is of the first kind, as its
    // last component secret.txt is looked for inside Fonts. /..%2fsecret.txt is of the second, as
    // the escaped slash does not count as a separator.
    const Case cases[] = {
        {"/Font.ttf", 200, font},
        {"/any/folders/before/Font.ttf", 200, font},  // only the last component counts
        {"/Font%2Ettf", 200, font},                   // taken after decoding
        {"/Font.ttf/", 200, font},
        {"/Font.ttf?v=2", 200, font},
        {"/missing.ttf", 200, ""},  // as the page expects of a font it lacks
        {"/Fonts/../secret.txt", 200, ""},
        {"/sub", 200, ""},        // a folder
        {"/link.ttf", 200, ""},   // a link out of the folder is not followed
        {"/extra.ttf", 200, ""},  // nor one into a folder beside it whose name begins alike
        {"/pipe.ttf", 200, ""},   // nor is a pipe opened
        {"/%2e%2e", 400, ""},
        {"/Fonts/%2E%2E", 400, ""},
        {"/%2e%2e%2Fsecret.txt", 400, ""},
        {"/..%2fsecret.txt", 400, ""},
        {"/Font.ttf%00.png", 400, ""},
        {"/%2e", 400, ""},
        {"/", 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The address goes out as written in the table, dots and escapes included, so it is the
        // server that has to interpret them.
        const httplib::Result result = Client()->Get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body, c.body);
        // The empty answers for missing fonts carry the font type too; refusals are not held to
        // it.
        if (c.status == 200) {
            EXPECT_EQ(result->get_header_value("Content-Type"), "font/ttf");
        }
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    }
}

TEST_F(DataServerTest, CrossOriginHeadersNameOnlyTheApplicationsOwnOrigins) {
    Start();
    struct Case {
        const char* origin;
        bool echoed;
    };
    const Case cases[] = {
        {"ostrelapp://editor", true},  {"ostrelapp://reader", true},   {"ostrelApp://editor", false},
        {"ostrelapp://editor/", false}, {"http://127.0.0.1:8000", false}, {nullptr, false},
    };
    // The answer is the same 200 and body for every origin. What changes is whether the allowing
    // header is present, and that is what the browser goes by.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin != nullptr ? c.origin : "(no origin)");
        httplib::Headers headers;
        if (c.origin != nullptr) headers.emplace("Origin", c.origin);
        const httplib::Result result = Client()->Options("/any/path", headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, "true");
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
        // Counting the header catches one sent twice, which reading its value would not show. A
        // refused origin must get no such header, not an empty one.
        EXPECT_EQ(result->get_header_value_count("Access-Control-Allow-Origin"), c.echoed ? 1u : 0u);
        if (c.echoed) {
            EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), c.origin);
        }
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    }
    // The comparison is of vectors, so the order of the two origins matters as well.
    EXPECT_EQ(DataServer::getAllowedOriginUrls(), (std::vector<std::string>{"ostrelapp://reader", "ostrelapp://editor"}));
}

TEST_F(DataServerTest, PostsReachTheirListenerOnTheMainQueue) {
    Start();
    auto listener = std::make_shared<RecordingListener>();
    auto other = std::make_shared<RecordingListener>();
    server->registerListener(listener, kDocumentId);
    server->registerListener(other, "another-document");

    // The last component of the path names the listener; the folder before it is optional, as the
    // second post shows by leaving it out.
    const httplib::Result first = Post(std::string("/messages/") + kDocumentId, R"({"msg":"nativeBroadcast:INITIALIZED"})");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "");
    EXPECT_EQ(first->get_header_value("Access-Control-Allow-Origin"), kEditor);
    // Uses the other allowed origin and a list as the body, since both objects and lists are
    // accepted as messages.
    const httplib::Result second = Post(std::string("/") + kDocumentId, R"([1,2])", "ostrelapp://reader");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    // Nothing is delivered on the server's threads.
    EXPECT_TRUE(listener->messages.empty());

    mainQueue->runUntilIdle();
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(listener->messages.size(), 2u);
    EXPECT_EQ(listener->messages[0]["msg"], "nativeBroadcast:INITIALIZED");
    Json::Value list(Json::arrayValue);
    list.append(1);
    list.append(2);
    EXPECT_EQ(listener->messages[1], list);
    // Both deliveries must have happened on the thread that ran the queue, which is the test's
    // own.
    EXPECT_EQ(listener->threads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
    EXPECT_TRUE(other->messages.empty());
}

TEST_F(DataServerTest, RefusedPostsDispatchNothing) {
    Start();
    auto listener = std::make_shared<RecordingListener>();
    server->registerListener(listener, kDocumentId);
    // Registered and removed again, so that a former identifier is tested as well as one that was
    // never known. Both are answered with 400.
    server->registerListener(std::make_shared<RecordingListener>(), "unregistered");
    server->unregisterListenerForId("unregistered");
    const std::string path = std::string("/") + kDocumentId;
    const std::string message = R"({"msg":"nativeBroadcast:INITIALIZED"})";
    struct Case {
        const char* what;
        std::string path;
        std::string body;
        const char* origin;
        int status;
    };
    // Origins are refused with 403, identifiers and bodies with 400. The unknown identifier
    // /3F2504E0 is the start of the registered one, so a match on part of an identifier would show
    // up here.
    const Case cases[] = {
        {"capitalised origin", path, message, "ostrelApp://editor", 403},
        {"foreign origin", path, message, "http://example.test", 403},
        {"no origin", path, message, nullptr, 403},
        {"unregistered identifier", "/unregistered", message, kEditor, 400},
        {"unknown identifier", "/3F2504E0", message, kEditor, 400},
        {"no identifier", "/", message, kEditor, 400},
        {"body that is no JSON", path, "{\"msg\":", kEditor, 400},
        {"JSON that is no object or list", path, "\"text\"", kEditor, 400},
        {"empty body", path, "", kEditor, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const httplib::Result result = Post(c.path, c.body, c.origin);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body, "");
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    }
    // The queue has to run before the check, or the list would be empty even if a refused message
    // had been queued.
    mainQueue->runUntilIdle();
    EXPECT_TRUE(listener->messages.empty());
    // The identifiers of documents stay out of the log.
    for (const std::string& line : log) EXPECT_EQ(line.find("3F2504E0"), std::string::npos) << line;
}

TEST_F(DataServerTest, APostForAListenerThatWentAwayMeanwhileTouchesNothing) {
    Start();
    auto listener = std::make_shared<RecordingListener>();
    // Watches the listener without keeping it alive, so the test can see whether the server or the
    // queued message still holds it.
    std::weak_ptr<RecordingListener> watch = listener;
    server->registerListener(listener, kDocumentId);
    // Answered with 200 because the listener is registered when the post arrives; the answer
    // promises no delivery.
    const httplib::Result result = Post(std::string("/") + kDocumentId, R"({"msg":"nativeBroadcast:INITIALIZED"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);

    // The window unregisters and is freed before the main queue gets to the message.
    server->unregisterListenerForId(kDocumentId);
    // The message is still queued at this point, so the expiry checked next shows that neither the
    // registration nor the queued work owns the listener.
    listener.reset();
    EXPECT_TRUE(watch.expired());
    mainQueue->runUntilIdle();  // under the sanitizers a dangling listener would show here

    // A replaced listener hears nothing more either.
    auto first = std::make_shared<RecordingListener>();
    auto second = std::make_shared<RecordingListener>();
    server->registerListener(first, kDocumentId);
    // Registering under the same identifier replaces the first listener instead of adding a second
    // one, so the post reaches just this one.
    server->registerListener(second, kDocumentId);
    ASSERT_TRUE(Post(std::string("/") + kDocumentId, "{}"));
    mainQueue->runUntilIdle();
    EXPECT_TRUE(first->messages.empty());
    EXPECT_EQ(second->messages.size(), 1u);
}

TEST_F(DataServerTest, BodiesBeyondTheCapAreRefusedWith413) {
    Start(Bounds(1024, std::chrono::seconds(30), 16));
    auto listener = std::make_shared<RecordingListener>();
    server->registerListener(listener, kDocumentId);
    const std::string path = std::string("/") + kDocumentId;
    // The text around the padding takes 10 characters, 8 before and 2 after, so body(1024) holds
    // 1014 letters and is exactly 1024 bytes long. The size must be at least 10, as the unsigned
    // subtraction would otherwise wrap.
    const auto body = [](std::size_t size) { return "{\"pad\":\"" + std::string(size - 10, 'x') + "\"}"; };

    // The cap is inclusive: 1024 bytes pass and 1025 do not.
    const httplib::Result atCap = Post(path, body(1024));
    ASSERT_TRUE(atCap);
    EXPECT_EQ(atCap->status, 200);
    const httplib::Result beyond = Post(path, body(1025));
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->status, 413);
    // The refusal still names the origin, since without that header the browser would hide the 413
    // from the page.
    EXPECT_EQ(beyond->get_header_value("Access-Control-Allow-Origin"), kEditor);
    // One header, not two, though the refusal is produced on a different path from the ordinary
    // answers.
    EXPECT_EQ(beyond->get_header_value_count("Access-Control-Allow-Methods"), 1u);
    // A body in chunks is counted as it comes, and read no further than the cap.
    const auto chunked = [&](std::size_t size) {
        const std::string json = body(size);
        // Asks the server to close after its answer, so that receiveUntilClosed returns then and
        // does not wait out its 10 seconds.
        std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + kEditor +
                              "\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (std::size_t at = 0; at < json.size(); at += 100) {
            const std::string piece = json.substr(at, 100);
            char length[16];
            // Chunk lengths are written in hex: a full piece of 100 bytes is announced as 64, and
            // the last 24 of 1024 bytes as 18.
            std::snprintf(length, sizeof length, "%zx\r\n", piece.size());
            request += length + piece + "\r\n";
        }
        RawClient client(port);
        EXPECT_TRUE(client.send(request + "0\r\n\r\n"));
        const std::string answer = client.receiveUntilClosed(std::chrono::seconds(10));
        // Keeps the status line. If nothing came back the result is empty, and the comparison
        // fails instead of throwing.
        return answer.substr(0, answer.find("\r\n"));
    };
    // The framing around the pieces does not count towards the cap, or this body of exactly 1024
    // bytes would be refused.
    EXPECT_EQ(chunked(1024), "HTTP/1.1 200 OK");
    EXPECT_EQ(chunked(4096), "HTTP/1.1 413 Payload Too Large");
    mainQueue->runUntilIdle();
    // The two bodies of 1024 bytes, one sent plainly and one in chunks; neither refused body was
    // passed on.
    EXPECT_EQ(listener->messages.size(), 2u);
    // Shifting 512 by 20 bits gives 536870912 bytes, or 512 MiB, as the least the ordinary cap may
    // be.
    EXPECT_GE(DataServer::kMaxBodyBytes, std::size_t(512) << 20);
}

// Whether a post is refused is known from its headers: the answer comes
// before the client has sent any of its body.
TEST_F(DataServerTest, RefusedPostsAreAnsweredBeforeTheirBodies) {
    Start(Bounds(1024, std::chrono::seconds(30), 16));
    server->registerListener(std::make_shared<RecordingListener>(), kDocumentId);
    // Begins with the space that follows the method, so each case puts its own method in front and
    // its own headers behind.
    const std::string target = std::string(" /") + kDocumentId + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const struct {
        const char* what;
        std::string headers;
        const char* status;
    } cases[] = {
        {"foreign origin", "POST" + target + "Origin: http://example.test\r\nContent-Length: 100000\r\n", "403"},
        {"no origin, in chunks", "POST" + target + "Transfer-Encoding: chunked\r\n", "403"},
        {"declared beyond the cap", "POST" + target + "Origin: " + kEditor + "\r\nContent-Length: 1025\r\n", "413"},
        {"a method without a route", "PUT" + target + "Origin: " + kEditor + "\r\nTransfer-Encoding: chunked\r\n", "404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(port);
        // The added blank line ends the headers, and no body follows. The wait of 10 seconds is
        // shorter than the 30 second deadline, so an answer within it cannot come from the
        // deadline running out.
        ASSERT_TRUE(client.send(c.headers + "\r\n"));
        const std::string answer = client.receiveUntilClosed(std::chrono::seconds(10));
        // The first 12 characters are HTTP/1.1, a space and the three digits of the status.
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << answer;
        EXPECT_NE(answer.find("Access-Control-Allow-Methods: GET, POST, OPTIONS"), std::string::npos);
    }
}

// A client that sends its request a byte at a time is cut off at the
// request's deadline, and the server goes on answering others.
TEST_F(DataServerTest, ARequestEndsAtItsDeadline) {
    Start(Bounds(1024, std::chrono::seconds(1), 16));
    RawClient slow(port);
    // The last header is left open, with no line end, so that the bytes sent below keep extending
    // it and the request is never complete.
    ASSERT_TRUE(slow.send("GET /Font.ttf HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    bool cutOff = false;
    for (int i = 0; i < 200 && !cutOff; ++i) {  // 10 s of one byte each 50 ms
        // A byte arrives about every 50 ms, so a timeout restarted by each read would not run out;
        // a limit on the whole request does. The second check is needed because a send can still
        // succeed just after the server has closed.
        cutOff = !slow.send("a") || slow.closedWithin(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(cutOff);
    const httplib::Result font = Client()->Get("/Font.ttf");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->body, std::string(kFontBytes, sizeof kFontBytes - 1));
}

// More idle and trickling clients than the server serves at once: each new
// connection takes the place of an old one that has not yet sent a whole
// request, so the page's own request is answered while they last.
TEST_F(DataServerTest, IdleAndTricklingClientsCannotKeepThePageWaiting) {
    constexpr std::size_t kServed = 4;
    // The deadline of 60 seconds lies far beyond the waits below, so connections that close early
    // were displaced and did not run out of time.
    Start(Bounds(1024, std::chrono::seconds(60), kServed));
    // More trickling ones than any thread pool the server could have had of
    // its own, then some that send nothing at all.
    const std::size_t trickling = std::max(16u, std::thread::hardware_concurrency() + 8);
    // With 12 hardware threads there are 20 trickling clients and 28 in all, of which 24 have to
    // be closed. Where the number of threads is unknown it is reported as 0, and the minimum of 16
    // applies.
    const std::size_t count = trickling + 8;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->connected());
        // The result is ignored on purpose, since a newer connection may already have displaced
        // this one.
        if (i < trickling) clients.back()->send("GET /Font.ttf HTTP/1.1\r\nX-Slow: ");
    }
    std::mutex mutex;
    std::condition_variable stop;
    bool stopping = false;
    // Started once the list of clients is complete, because the thread and the test both read that
    // list without a lock and it must not grow meanwhile.
    std::thread trickle([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait is false when 200 ms pass without a stop, which leads to another round of
        // bytes, and true as soon as stopping is set.
        while (!stop.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopping; })) {
            for (std::size_t i = 0; i < trickling; ++i) clients[i]->send("a");
        }
    });
    // Each of them beyond those served was closed as a newer one came.
    const auto closedCount = [&] {
        std::size_t closed = 0;
        // A wait of 0 looks without blocking. Closed clients remember it, so repeated counts do
        // not go down.
        for (const auto& client : clients) closed += client->closedWithin(std::chrono::milliseconds(0));
        return closed;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls because the server closes connections in its own time; the limit of 5 seconds keeps a
    // failure from hanging the test.
    while (closedCount() < count - kServed && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Expected rather than asserted: leaving the test here with the thread still running would end
    // the whole process.
    EXPECT_GE(closedCount(), count - kServed);

    auto client = Client();
    // Well below the 60 second deadline, so an answer in time must come from a place being freed
    // for this connection.
    client->set_read_timeout(5, 0);
    const httplib::Result font = client->Get("/Font.ttf");
    {
        // The flag is set under the lock, so the thread cannot miss it between checking and going
        // to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    stop.notify_one();
    // Joined before the assertion that follows, because destroying a thread that is still joinable
    // calls std::terminate.
    trickle.join();
    ASSERT_TRUE(font) << "the page's request went unanswered";
    EXPECT_EQ(font->body, std::string(kFontBytes, sizeof kFontBytes - 1));
}

TEST_F(DataServerTest, AServerThatCannotStartSaysSoAndHasNoAddress) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
    // With no descriptor left to spare, no socket can be made.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> held;
    struct rlimit tight = saved;
    // Lowers just the soft limit. The hard limit stays as it was, so the saved value can be
    // restored without privileges.
    tight.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Duplicates standard input until dup fails, which fills the descriptor numbers left below 64.
    // The copies are kept so that they can be closed again.
    for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
    // The constructor itself tries to start the server, so it has to run while the descriptors are
    // used up; it must come back without throwing.
    auto failed = std::make_unique<DataServer>(std::string("/nonexistent"));
    // Freed before any check, so that a failing one can still open the files it may need.
    for (int fd : held) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_FALSE(failed->isRunning());
    EXPECT_EQ(failed->getUrl(), std::nullopt);
    // A failed start leaves one line in the log, not one for each attempt or step.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("DataServer: the local server could not start", 0), 0u) << log[0];
    // It can start once descriptors are free again.
    EXPECT_TRUE(failed->startServer());
    // The same object is used again, so a failed start must leave it in a state from which it can
    // start later.
    EXPECT_TRUE(failed->getUrl().has_value());
}

}  // namespace
