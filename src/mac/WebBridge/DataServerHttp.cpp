#include "WebBridge/DataServerHttp.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct DataServerHttp::Connection {
    explicit Connection(int socket) : fd(socket) {}

    const int fd;
    // Guarded by the server's lock: between its headers and its answer, and
    // made to give way to a newer connection.
    bool serving = false;
    bool gaveWay = false;
    // Its own thread's only.
    bool closeAfterRequest = false;
};

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The connection the calling thread serves, while it serves one.
thread_local DataServerHttp::Connection* tConnection = nullptr;
// Set on the accepting thread while it hands over a connection that is
// refused, so that it is closed there and then.
thread_local bool tRefusing = false;

// What is read of a body that was refused before the connection closes:
// closing with unread bytes would reset it and could take the answer with
// it; a client that goes on sending beyond this is reset all the same.
constexpr std::size_t kLingerBytes = 64 * 1024;

milliseconds Duration(time_t seconds, time_t microseconds) {
    return milliseconds(static_cast<milliseconds::rep>(seconds) * 1000 + microseconds / 1000);
}

void AddressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host;
    port = std::atoi(service);
}

// The socket of one connection as the library reads and writes it. Every
// wait ends at the current request's deadline, and the end of the request's
// headers is noticed as the library reads them.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(int fd, milliseconds readTimeout, milliseconds writeTimeout, std::function<void()> headersRead)
        : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout), headersRead_(std::move(headersRead)) {}

    // Whether a request begins within the wait: its bytes are here or come.
    bool awaitRequest(milliseconds wait) {
        deadline_ = Clock::now() + wait;
        return begin_ < end_ || waitFor(POLLIN, wait);
    }

    void beginRequest(Clock::time_point deadline) {
        deadline_ = deadline;
        inHeaders_ = true;
        atLineStart_ = false;
    }

    bool expired() const { return Clock::now() >= deadline_; }

    // After an answer to a request whose body was not read: no more is
    // sent, and what the client still sends is read and dropped, up to a
    // bound and the request's deadline.
    void drainAfterAnswer() {
        ::shutdown(fd_, SHUT_WR);
        std::size_t dropped = end_ - begin_;
        begin_ = end_;
        char scratch[4096];
        while (dropped < kLingerBytes && waitFor(POLLIN, readTimeout_)) {
            const ssize_t got = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
            if (got > 0) {
                dropped += static_cast<std::size_t>(got);
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                break;
            }
        }
    }

    bool is_readable() const override { return begin_ < end_ || waitFor(POLLIN, readTimeout_); }
    bool is_writable() const override { return waitFor(POLLOUT, writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            const ssize_t got = size >= sizeof buffer_ ? receive(ptr, size) : receive(buffer_, sizeof buffer_);
            if (got <= 0 || size >= sizeof buffer_) {
                if (got > 0) noteRead(ptr, static_cast<std::size_t>(got));
                return got;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t count = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, count);
        begin_ += count;
        noteRead(ptr, count);
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!waitFor(POLLOUT, writeTimeout_)) return -1;
            const ssize_t sent = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, length, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, length, ip, port);
    }

    socket_t socket() const override { return fd_; }

private:
    // Whether the socket is ready within the timeout and before the deadline.
    bool waitFor(short events, milliseconds timeout) const {
        const Clock::time_point until = std::min(deadline_, Clock::now() + timeout);
        for (;;) {
            const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{fd_, events, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
            if (ready > 0) return true;
            if (ready == 0 || errno != EINTR) return false;
        }
    }

    ssize_t receive(char* into, std::size_t size) {
        for (;;) {
            if (!waitFor(POLLIN, readTimeout_)) return -1;
            const ssize_t got = ::recv(fd_, into, size, MSG_DONTWAIT);
            if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return got;
        }
    }

    // An empty line ends the headers ("\r\n" or "\n" alike).
    void noteRead(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; inHeaders_ && i < count; ++i) {
            if (bytes[i] == '\n') {
                if (atLineStart_) {
                    inHeaders_ = false;
                    headersRead_();
                }
                atLineStart_ = true;
            } else if (bytes[i] != '\r') {
                atLineStart_ = false;
            }
        }
    }

    const int fd_;
    const milliseconds readTimeout_;
    const milliseconds writeTimeout_;
    const std::function<void()> headersRead_;
    Clock::time_point deadline_ = Clock::now();
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool inHeaders_ = true;
    bool atLineStart_ = false;
};

}  // namespace

// The threads that serve the connections; the library hands over each
// accepted connection through enqueue, on its accepting thread.
class DataServerHttp::Workers : public httplib::TaskQueue {
public:
    Workers(DataServerHttp& owner, std::size_t count) : owner_(owner) {
        for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
    }
    ~Workers() override { shutdown(); }

    void enqueue(std::function<void()> job) override {
        if (!owner_.admit()) {
            tRefusing = true;
            job();
            tRefusing = false;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    void shutdown() override {
        owner_.stopAll();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty() || stopped_; });
                if (jobs_.empty()) return;  // stopped, and every connection handed over has been closed
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    DataServerHttp& owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

DataServerHttp::DataServerHttp(std::chrono::milliseconds requestDeadline, std::size_t maxConnections)
    : requestDeadline_(requestDeadline), maxConnections_(std::max<std::size_t>(maxConnections, 1)) {
    // Twice as many threads as connections: one that gives way never holds
    // up the connection that takes its place.
    new_task_queue = [this] { return new Workers(*this, 2 * maxConnections_); };
}

DataServerHttp::~DataServerHttp() = default;

void DataServerHttp::closeAfterThisRequest() {
    if (tConnection != nullptr) tConnection->closeAfterRequest = true;
}

bool DataServerHttp::admit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    if (admitted_ >= maxConnections_) {
        const auto idle = std::find_if(connections_.begin(), connections_.end(), [](const auto& connection) {
            return !connection->serving && !connection->gaveWay;
        });
        if (idle == connections_.end()) return false;
        // Its thread sees the connection end and takes the new one.
        (*idle)->gaveWay = true;
        ::shutdown((*idle)->fd, SHUT_RDWR);
        --admitted_;
    }
    ++admitted_;
    return true;
}

void DataServerHttp::stopAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
}

std::shared_ptr<DataServerHttp::Connection> DataServerHttp::opened(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        --admitted_;
        return nullptr;
    }
    connections_.push_back(std::make_shared<Connection>(fd));
    return connections_.back();
}

void DataServerHttp::closed(const std::shared_ptr<Connection>& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.remove(connection);
    if (!connection->gaveWay) --admitted_;
}

void DataServerHttp::setServing(Connection& connection, bool serving) {
    std::lock_guard<std::mutex> lock(mutex_);
    connection.serving = serving;
}

bool DataServerHttp::process_and_close_socket(socket_t sock) {
    bool served = false;
    if (!tRefusing) {
        // Registered, the socket may be shut down by others (a newer
        // connection, a stop) until it is unregistered; it is closed after.
        if (const std::shared_ptr<Connection> connection = opened(sock)) {
            served = serve(*connection);
            closed(connection);
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

bool DataServerHttp::serve(Connection& connection) {
    DeadlineStream stream(connection.fd, Duration(read_timeout_sec_, read_timeout_usec_),
                          Duration(write_timeout_sec_, write_timeout_usec_), [&] { setServing(connection, true); });
    tConnection = &connection;
    bool ok = true;
    for (std::size_t left = keep_alive_max_count_; ok && left > 0; --left) {
        if (svr_sock_ == INVALID_SOCKET || !stream.awaitRequest(Duration(keep_alive_timeout_sec_, 0))) break;
        stream.beginRequest(Clock::now() + requestDeadline_);
        bool connectionClosed = false;
        ok = process_request(stream, left == 1, connectionClosed, nullptr);
        setServing(connection, false);
        if (connection.closeAfterRequest) {
            stream.drainAfterAnswer();
            break;
        }
        // A request that ran out of time may have left half of itself
        // unread: nothing more of this connection is a request.
        if (connectionClosed || stream.expired()) break;
    }
    tConnection = nullptr;
    return ok;
}
