#pragma once
// The stand-in page of a program that runs as a child process, in the
// test's hand: the page is packed with a driver (page/driver.js) that reports
// every message the program sends it to this loopback server and runs the
// scripts the test hands over, each answered with its value. Every load of
// a page (a reload is another) is one PageLoad.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "e2e/support/Waiting.h"

namespace httplib {
class Server;
}

namespace e2e {

struct PageMessage {
    std::string name;  // "nativeComms:..."
    std::string data;  // as the page reads it (Base64 decoded)
};

struct PageLoad {
    std::string doc;   // the page's document identifier
    std::string load;  // this load of it
    std::string host;  // "editor" or "reader"
    bool operator==(const PageLoad&) const = default;
};

class PageDriver {
public:
    PageDriver();
    ~PageDriver();
    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    // The build's stand-in page with the driver, packed as a web-application
    // archive (block "webapp"); appVersionJson replaces its appVersion.json
    // when given.
    bool writeArchive(const std::string& path, const std::string& appVersionJson = {}) const;

    // Waits for the index-th load of any page, oldest first.
    std::optional<PageLoad> waitForLoad(std::size_t index = 0, std::chrono::milliseconds timeout = kPatience);
    std::vector<PageLoad> loads() const;

    // The messages the load has received, in the order it received them.
    std::vector<PageMessage> messages(const PageLoad& page) const;
    // Waits for a message of that name whose data holds part, at or after
    // position from; answers its position.
    std::optional<std::size_t> waitForMessage(const PageLoad& page, const std::string& name,
                                              const std::string& part = {}, std::size_t from = 0,
                                              std::chrono::milliseconds timeout = kPatience);
    // The data of the message at that position.
    std::string dataAt(const PageLoad& page, std::size_t position) const;

    // Runs the script (an expression; a promise is waited for) in the page
    // and answers its value as JSON text; none when it threw (the error is
    // printed) or no answer came.
    std::optional<std::string> run(const PageLoad& page, const std::string& script,
                                   std::chrono::milliseconds timeout = kPatience);
    // The page sends the program one message with the fields.
    bool send(const PageLoad& page, const std::string& name, const Json::Value& fields = Json::Value(Json::objectValue));

private:
    struct Load {
        PageLoad page;
        std::map<int, Json::Value> events;  // by sequence number, until taken in order
        int nextSeq = 0;
        std::vector<PageMessage> messages;
        std::deque<Json::Value> commands;
        std::map<int, Json::Value> results;
    };
    void received(const std::string& body);
    std::optional<std::string> nextCommand(const std::string& load);
    Load* find(const std::string& load);
    const Load* find(const PageLoad& page) const;

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    int nextCommandId_ = 0;
    std::vector<std::unique_ptr<Load>> loads_;
};

}  // namespace e2e
