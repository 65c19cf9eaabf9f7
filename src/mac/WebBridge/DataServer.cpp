/*
 * Runs an HTTP server on the loopback address and joins its worker threads to the main thread.
 * Requests are answered from a state block that the route handlers share by reference count; a
 * POST body is parsed on the server's thread, then posted to the main queue with a weak reference
 * to its listener. One mutex guards both listener tables and is not held while a listener's own
 * code runs. Starting binds first, then listens on a separate thread, then queues a notice to the
 * restart listeners; stopping has to join that thread before the server object goes.
 */
#include "WebBridge/DataServer.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include <httplib.h>

#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"

namespace {

// Guards the weak pointer below, since one weak_ptr object may not be read and assigned by two
// threads at once.
std::mutex gDefaultMutex;
std::weak_ptr<DataServer> gDefaultServer;

// Connections that the page keeps open hold a server thread until this runs
// out, and so delay stopping by as much.
constexpr time_t kKeepAliveSeconds = 1;

// An exact, case-sensitive comparison. A request without an Origin header matches no entry, so a
// POST lacking it ends in 403.
bool IsAllowedOrigin(const std::string& origin) {
    for (const std::string& allowed : DataServer::getAllowedOriginUrls()) {
        if (origin == allowed) {
            return true;
        }
    }
    return false;
}

// The last component of the request's path as the client wrote it, then
// percent-decoded, so that an escaped "/" stays inside the name (and makes
// it unsafe) instead of splitting it. Trailing slashes name no component.
std::optional<std::string> LastPathComponent(const std::string& target) {
    // For "/a/My%2FDoc/?x=1" the path is "/a/My%2FDoc/", end is 10 and slash is 2, so the 8
    // characters from index 3, "My%2FDoc", are decoded to "My/Doc". Decoding before the split
    // would have given "Doc".
    const std::string path = target.substr(0, target.find_first_of("?#"));
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t slash = path.rfind('/', end);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return UrlDecode(path.substr(start, end + 1 - start));
}

// A regular file of the folder itself: no link, no device, no pipe.
std::optional<std::string> ReadRegularFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return ReadFileContents(path);
}

// Entries leave the tables under the lock but are let go after it, so that
// a listener's own teardown may call back into the server.
template <class Listener>
std::shared_ptr<Listener> Replace(std::mutex& mutex, std::map<std::string, std::shared_ptr<Listener>>& table,
                                  const std::string& identifier, std::shared_ptr<Listener> listener) {
    // Returns the listener that was displaced, or null if there was none. The caller's temporary
    // then drops it once this lock is released. A null listener means removal, and removing an
    // unknown identifier does nothing.
    std::lock_guard<std::mutex> lock(mutex);
    const auto entry = table.find(identifier);
    if (entry == table.end()) {
        if (listener) {
            table.emplace(identifier, std::move(listener));
        }
        return nullptr;
    }
    // After the swap the parameter holds the old listener, which keeps it alive past the erase
    // below.
    std::swap(entry->second, listener);
    if (!entry->second) {
        table.erase(entry);
    }
    return listener;
}

}  // namespace

// The state that requests need, kept apart from DataServer so that handlers own it jointly and
// never touch the DataServer object from another thread.
struct DataServer::Shared {
    std::string fontsFolder;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DataServerDelegate>> listeners;
    std::map<std::string, std::shared_ptr<DataServerRestartListener>> restartListeners;

    // Takes no lock although several threads may run it at once: fontsFolder is set before the
    // server starts and does not change afterwards.
    void answerFont(const httplib::Request& request, httplib::Response& response) const {
        const std::optional<std::string> name = LastPathComponent(request.target);
        if (!name || !IsSafePathComponent(*name)) {
            response.status = 400;
            return;
        }
        // A font that cannot be read is an empty font, as the page expects.
        const std::optional<std::string> bytes = ReadRegularFile(fontsFolder + "/" + *name);
        response.status = 200;
        response.set_content(bytes ? *bytes : std::string(), "font/ttf");
    }

    void answerPost(const httplib::Request& request, httplib::Response& response) {
        if (!IsAllowedOrigin(request.get_header_value("Origin"))) {
            response.status = 403;
            return;
        }
        // Only a weak reference leaves the lock: the server's threads must
        // never hold the last reference to a window's handler.
        std::weak_ptr<DataServerDelegate> listener;
        // Tells an unknown identifier from a known one, so that a body nobody would receive is not
        // parsed. Both an unknown identifier and a malformed body end in 400.
        bool found = false;
        if (const std::optional<std::string> identifier = LastPathComponent(request.target)) {
            std::lock_guard<std::mutex> lock(mutex);
            const auto entry = listeners.find(*identifier);
            if (entry != listeners.end()) {
                listener = entry->second;
                found = true;
            }
        }
        std::optional<Json::Value> message = found ? JsonParse(request.body) : std::nullopt;
        // A bare JSON value such as 42 parses but is refused, as messages are objects or arrays.
        if (!message || !(message->isObject() || message->isArray())) {
            response.status = 400;
            return;
        }
        // The 200 below means queued, not handled. If the listener is gone by the time the task
        // runs, the message is dropped without the page hearing of it.
        kit::MainQueue::shared()->post([listener = std::move(listener), message = std::move(*message)] {
            if (const std::shared_ptr<DataServerDelegate> target = listener.lock()) {
                target->handleMessageFromJavascriptApp(message);
            }
        });
        response.status = 200;
    }

    // Copies the listeners under the lock and calls them after it. The mutex is not recursive, so
    // a listener that registers or unregisters from its callback would otherwise deadlock. The
    // copies also keep a listener alive if it is removed during the loop; it is still told.
    void notifyRestartListeners(unsigned port) {
        std::vector<std::shared_ptr<DataServerRestartListener>> told;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& entry : restartListeners) {
                told.push_back(entry.second);
            }
        }
        for (const auto& listener : told) {
            listener->webServerDidRestart(port);
        }
    }
};

DataServer::DataServer(const std::string& resourcesFolder, std::size_t maxBodyBytes)
    : shared_(std::make_shared<Shared>()), maxBodyBytes_(maxBodyBytes) {
    shared_->fontsFolder = resourcesFolder + "/Fonts";
    // Needs fontsFolder and the shared state in place, as requests may arrive before this returns.
    // The result is not passed on; isRunning() tells the owner whether the start succeeded.
    startServer();
}

DataServer::~DataServer() { stopServer(); }

std::shared_ptr<DataServer> DataServer::defaultDataServer() {
    std::lock_guard<std::mutex> lock(gDefaultMutex);
    // The global does not keep the server alive, but the pointer returned here does for as long as
    // the caller holds it.
    return gDefaultServer.lock();
}

void DataServer::setDefaultDataServer(const std::shared_ptr<DataServer>& server) {
    std::lock_guard<std::mutex> lock(gDefaultMutex);
    gDefaultServer = server;
}

bool DataServer::startServer() {
    if (webServer_) {
        return true;
    }
    // Stays a local until listening has begun, so a failed start leaves webServer_ null and a
    // later call can try again.
    auto server = std::make_unique<httplib::Server>();
    server->set_payload_max_length(maxBodyBytes_);
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    const std::shared_ptr<Shared> shared = shared_;
    server->Options(".*", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 200;
        response.set_content("true", "text/html; charset=utf-8");
        addCrossOriginHeadersToResponse(response, request);
    });
    server->Get(".*", [shared](const httplib::Request& request, httplib::Response& response) {
        shared->answerFont(request, response);
        addCrossOriginHeadersToResponse(response, request);
    });
    server->Post(".*", [shared](const httplib::Request& request, httplib::Response& response) {
        shared->answerPost(request, response);
        addCrossOriginHeadersToResponse(response, request);
    });
    // Answers the server makes itself (413 for a body beyond the cap, 404 for
    // other methods) carry the same headers, so the page can read them.
    server->set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        // This handler also runs for the 400 and 403 answers set by the routes, which add the
        // headers themselves. httplib appends on set_header, and a repeated
        // Access-Control-Allow-Origin makes browsers refuse the answer.
        if (!response.has_header("Access-Control-Allow-Methods")) {
            addCrossOriginHeadersToResponse(response, request);
        }
    });

    // Cleared so that a value left by an earlier call is not logged as the cause.
    errno = 0;
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        const int error = errno;
        kit::Log(std::string("DataServer: the local server could not start: ") +
                 (error != 0 ? std::strerror(error) : "no port to bind"));
        return false;
    }
    // A fresh flag for this start, shared with the thread that sets it. The raw server pointer
    // stays valid there because the thread is joined before the server is destroyed.
    listenEnded_ = std::make_shared<std::atomic<bool>>(false);
    listenThread_ = std::thread([raw = server.get(), ended = listenEnded_] {
        raw->listen_after_bind();
        ended->store(true);
    });
    // A stop before the accept loop has begun would go unnoticed by it.
    while (!server->is_running() && !listenEnded_->load()) {
        std::this_thread::yield();
    }
    if (listenEnded_->load()) {
        listenThread_.join();
        kit::Log("DataServer: the local server could not start: it stopped listening at once");
        return false;
    }
    port_ = static_cast<unsigned>(port);
    webServer_ = std::move(server);

    std::weak_ptr<Shared> weak = shared_;
    // Deferred through the queue, so listeners registered after the constructor returns but before
    // the task runs are told of the first start too.
    kit::MainQueue::shared()->post([weak, started = port_] {
        if (const std::shared_ptr<Shared> state = weak.lock()) {
            state->notifyRestartListeners(started);
        }
    });
    return true;
}

void DataServer::stopServer() {
    if (!webServer_) {
        return;
    }
    // The order matters: stop() makes the accept loop return, join() waits for it, and only then
    // may the server be destroyed.
    webServer_->stop();
    if (listenThread_.joinable()) {
        listenThread_.join();
    }
    webServer_.reset();
    port_ = 0;
}

// webServer_ is tested first because listenEnded_ is null until a start has got as far as binding.
bool DataServer::isRunning() const { return webServer_ != nullptr && !listenEnded_->load(); }

std::optional<std::string> DataServer::getUrl() const {
    if (!isRunning()) {
        return std::nullopt;
    }
    // The page is given the address itself, never "localhost", which may
    // name another interface.
    if (port_ == 80) {
        return std::string("http://127.0.0.1/");
    }
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

const std::string& DataServer::fontsFolder() const { return shared_->fontsFolder; }

void DataServer::registerListener(std::shared_ptr<DataServerDelegate> listener, const std::string& identifier) {
    // A second registration under the same identifier replaces the first.
    Replace(shared_->mutex, shared_->listeners, identifier, std::move(listener));
}

void DataServer::unregisterListenerForId(const std::string& identifier) {
    // The template argument is spelled out because it cannot be deduced from nullptr.
    Replace<DataServerDelegate>(shared_->mutex, shared_->listeners, identifier, nullptr);
}

void DataServer::registerRestartListener(std::shared_ptr<DataServerRestartListener> listener,
                                         const std::string& identifier) {
    Replace(shared_->mutex, shared_->restartListeners, identifier, std::move(listener));
}

void DataServer::unregisterRestartListenerForId(const std::string& identifier) {
    Replace<DataServerRestartListener>(shared_->mutex, shared_->restartListeners, identifier, nullptr);
}

void DataServer::webServerDidStart(unsigned port) { shared_->notifyRestartListeners(port); }

void DataServer::addCrossOriginHeadersToResponse(httplib::Response& response, const httplib::Request& request) {
    const std::string origin = request.get_header_value("Origin");
    if (IsAllowedOrigin(origin)) {
        // The header can name one origin, and two are allowed, so the request's own is echoed. For
        // any other origin a GET is still answered, but without this header.
        response.set_header("Access-Control-Allow-Origin", origin);
    }
    response.set_header("Access-Control-Allow-Headers", "Content-Type");
    response.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
}

const std::vector<std::string>& DataServer::getAllowedOriginUrls() {
    static const std::vector<std::string> origins = {"ostrelapp://reader", "ostrelapp://editor"};
    return origins;
}
