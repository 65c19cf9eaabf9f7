#pragma once
// The data server's embedded HTTP server, with the bounds that cpp-httplib
// leaves to its user, so that no client can hold the threads that answer
// the pages of every window:
// - each request has a deadline from its first byte to the end of its
//   answer: a client that trickles its headers or its body is cut off;
// - at most maxConnections connections are served at once, each on a thread
//   of its own. A connection beyond them takes the place of the oldest one
//   that is between requests or still sending its headers; when there is
//   none such, the new one is closed at once.
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include <httplib.h>

class DataServerHttp : public httplib::Server {
public:
    DataServerHttp(std::chrono::milliseconds requestDeadline, std::size_t maxConnections);
    ~DataServerHttp() override;

    // For a handler that answers without reading the request's body: the
    // connection closes after the answer, so that the rest of the body never
    // passes for a request of its own.
    static void closeAfterThisRequest();

    struct Connection;

private:
    class Workers;

    bool process_and_close_socket(socket_t sock) override;
    bool serve(Connection& connection);

    // The queue's side: whether a new connection may wait for a thread
    // (making room when the limit is reached), and what ends them all.
    bool admit();
    void stopAll();
    // A worker's side, under the same lock.
    std::shared_ptr<Connection> opened(int fd);
    void closed(const std::shared_ptr<Connection>& connection);
    void setServing(Connection& connection, bool serving);

    const std::chrono::milliseconds requestDeadline_;
    const std::size_t maxConnections_;

    std::mutex mutex_;
    std::list<std::shared_ptr<Connection>> connections_;  // the oldest first
    std::size_t admitted_ = 0;                            // waiting or served, less those made to give way
    bool stopping_ = false;
};
