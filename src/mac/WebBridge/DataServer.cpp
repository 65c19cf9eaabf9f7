#include "WebBridge/DataServer.h"

#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include <httplib.h>

#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "WebBridge/DataServerHttp.h"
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
    const std::string path = target.substr(0, target.find_first_of("?#"));
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return UrlDecode(std::string(SplitFilePath(std::string_view(path).substr(0, end + 1)).name));
}

// The request's declared body length, when it declares a readable one.
std::optional<std::uint64_t> DeclaredLength(const httplib::Request& request) {
    if (!request.has_header("Content-Length")) {
        return std::nullopt;
    }
    const std::string text = request.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return length;
}

// The body, read only up to the cap, whether its length is declared or it
// comes in chunks; 413 (and nothing) beyond it, 400 when it cannot be read.
std::optional<std::string> ReadBody(const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader, std::size_t cap) {
    if (const std::optional<std::uint64_t> declared = DeclaredLength(request); declared && *declared > cap) {
        response.status = 413;
        return std::nullopt;
    }
    std::string body;
    bool beyondCap = false;
    const bool read = reader([&](const char* data, std::size_t length) {
        if (length > cap - body.size()) {
            beyondCap = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (!read) {
        response.status = (beyondCap || response.status == 413) ? 413 : 400;
        return std::nullopt;
    }
    return body;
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

struct DataServer::Shared {
    std::string fontsFolder;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DataServerDelegate>> listeners;
    std::map<std::string, std::shared_ptr<DataServerRestartListener>> restartListeners;

    void answerFont(const httplib::Request& request, httplib::Response& response) const {
        const std::optional<std::string> name = LastPathComponent(request.target);
        if (!name || !IsSafePathComponent(*name)) {
            response.status = 400;
            return;
        }
        // A font that cannot be read is an empty font, as the page expects;
        // so is anything other than a regular file of the folder itself.
        const std::optional<std::string> bytes = ReadFileContentsNoLink(fontsFolder + "/" + *name);
        response.status = 200;
        response.set_content(bytes ? *bytes : std::string(), "font/ttf");
    }

    // The origin has been checked before anything of the body was read.
    void answerPost(const httplib::Request& request, const std::string& body, httplib::Response& response) {
        // Only a weak reference leaves the lock: the server's threads must
        // never hold the last reference to a window's handler.
        std::weak_ptr<DataServerDelegate> listener;
        bool found = false;
        if (const std::optional<std::string> identifier = LastPathComponent(request.target)) {
            std::lock_guard<std::mutex> lock(mutex);
            const auto entry = listeners.find(*identifier);
            if (entry != listeners.end()) {
                listener = entry->second;
                found = true;
            }
        }
        std::optional<Json::Value> message = found ? JsonParse(body) : std::nullopt;
        if (!message || !(message->isObject() || message->isArray())) {
            response.status = 400;
            return;
        }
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

DataServer::DataServer(const std::string& resourcesFolder) : DataServer(resourcesFolder, Bounds()) {}

DataServer::DataServer(const std::string& resourcesFolder, const Bounds& bounds)
    : shared_(std::make_shared<Shared>()), bounds_(bounds) {
    shared_->fontsFolder = resourcesFolder + "/Fonts";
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
    auto server = std::make_unique<DataServerHttp>(bounds_.requestDeadline, bounds_.maxConnections);
    server->set_payload_max_length(bounds_.maxBodyBytes);
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    const std::shared_ptr<Shared> shared = shared_;
    // Posts from another origin and methods without a route are answered
    // before anything of their bodies is read.
    server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        using Answer = httplib::Server::HandlerResponse;
        const std::string& method = request.method;
        if (method == "GET" || method == "HEAD" || method == "OPTIONS" ||
            (method == "POST" && IsAllowedOrigin(request.get_header_value("Origin")))) {
            return Answer::Unhandled;
        }
        response.status = method == "POST" ? 403 : 404;
        addCrossOriginHeadersToResponse(response, request);
        DataServerHttp::closeAfterThisRequest();
        return Answer::Handled;
    });
    server->Options(".*", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 200;
        response.set_content("true", "text/html; charset=utf-8");
        addCrossOriginHeadersToResponse(response, request);
    });
    server->Get(".*", [shared](const httplib::Request& request, httplib::Response& response) {
        shared->answerFont(request, response);
        addCrossOriginHeadersToResponse(response, request);
    });
    server->Post(".*", [shared, cap = bounds_.maxBodyBytes](const httplib::Request& request,
                                                             httplib::Response& response,
                                                             const httplib::ContentReader& reader) {
        if (const std::optional<std::string> body = ReadBody(request, response, reader, cap)) {
            shared->answerPost(request, *body, response);
        } else {
            DataServerHttp::closeAfterThisRequest();  // what is left of the body is no request
        }
        addCrossOriginHeadersToResponse(response, request);
    });
    // Answers the server makes itself (400 for a request it cannot read)
    // carry the same headers, so the page can read them.
    server->set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!response.has_header("Access-Control-Allow-Methods")) {
            addCrossOriginHeadersToResponse(response, request);
        }
    });

    errno = 0;
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        const int error = errno;
        kit::Log(std::string("DataServer: the local server could not start: ") +
                 (error != 0 ? std::strerror(error) : "no port to bind"));
        return false;
    }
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
