#pragma once
// The local HTTP server through which the application's pages fetch their
// fonts and post their messages. One server serves every window, bound to
// 127.0.0.1 on a port the system chooses: a GET answers a file of the fonts
// folder, a POST to a path ending in a document identifier hands the parsed
// message to the listener registered under it, on the main queue.
//
// Made, started and stopped on the main thread; the requests are answered on
// the server's own threads, several at once.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WebBridge/DataServerDelegate.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// A window that sends its page the server's address again after a start.
class DataServerRestartListener {
public:
    virtual ~DataServerRestartListener() = default;
    // Main thread.
    virtual void webServerDidRestart(unsigned port) = 0;
};

class DataServer {
public:
    // Large enough for a whole veradure or a print PDF; longer bodies get 413.
    static constexpr std::size_t kMaxBodyBytes = std::size_t(512) << 20;

    // What one client may take of the server. The page's requests are small
    // and quick over the loopback; a whole veradure of the largest body
    // takes well under a second.
    struct Bounds {
        std::size_t maxBodyBytes = kMaxBodyBytes;
        // From a request's first byte to the end of its answer.
        std::chrono::milliseconds requestDeadline{30000};
        // Served at once; the network process of the web views keeps a few
        // open to a server, for all windows together.
        std::size_t maxConnections = 16;
    };

    // Serves the fonts of resourcesFolder + "/Fonts" and starts at once.
    explicit DataServer(const std::string& resourcesFolder);
    DataServer(const std::string& resourcesFolder, const Bounds& bounds);
    // Stops the server.
    ~DataServer();
    DataServer(const DataServer&) = delete;
    DataServer& operator=(const DataServer&) = delete;

    // The program's server, as its owner named it; none before that or
    // after it is gone.
    static std::shared_ptr<DataServer> defaultDataServer();
    static void setDefaultDataServer(const std::shared_ptr<DataServer>& server);

    // Starts listening unless it is; false (with a log line) when it cannot.
    bool startServer();
    // Stops; the listeners stay registered.
    void stopServer();
    bool isRunning() const;

    // "http://127.0.0.1:<port>/" while the server runs; none otherwise.
    std::optional<std::string> getUrl() const;
    const std::string& fontsFolder() const;

    // The server holds the listeners until they are removed; a message on
    // its way to the main queue holds only a weak reference.
    void registerListener(std::shared_ptr<DataServerDelegate> listener, const std::string& identifier);
    void unregisterListenerForId(const std::string& identifier);
    void registerRestartListener(std::shared_ptr<DataServerRestartListener> listener, const std::string& identifier);
    void unregisterRestartListenerForId(const std::string& identifier);

    // Tells every restart listener the port (main thread; posted after each start).
    void webServerDidStart(unsigned port);

    // "Access-Control-Allow-Origin" for an allowed origin only, and the
    // allowed headers and methods always.
    static void addCrossOriginHeadersToResponse(httplib::Response& response, const httplib::Request& request);
    // 'ostrelapp://reader' and 'ostrelapp://editor'.
    static const std::vector<std::string>& getAllowedOriginUrls();

private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<httplib::Server> webServer_;
    std::thread listenThread_;
    std::shared_ptr<std::atomic<bool>> listenEnded_;
    Bounds bounds_;
    unsigned port_ = 0;
};
