/*
 * Lets a test control and observe the web page shown inside the program, through a small HTTP
 * server on the loopback interface. writeArchive packs the page with a driver script that knows
 * the server's port. The page posts its reports to /event, where received sorts them into a Load
 * per page load, and fetches scripts from /next, which nextCommand holds open until there is one.
 * Test threads queue scripts with run and wait for loads, messages or results. mutex_ guards this
 * shared state, and changed_ signals its changes in both directions.
 */
#include "e2e/support/PageDriver.h"

#include <cstdio>
#include <filesystem>

#include <httplib.h>

#include "Archive/IndexedArchiver.h"
#include "Util/JsonUtils.h"
#include "support/TestSupport.h"

#ifndef OSTREL_SOURCE_DIR
#error "the tests are built with the path of the source tree"
#endif

namespace e2e {

namespace {

// How long the page's request for its next script is held before it asks again.
constexpr auto kHold = std::chrono::seconds(20);

// The search resumes after the inserted text, so to may contain from: replacing "a" with "ba" in
// "aa" gives "baba" and ends. from must not be empty, since an empty string is found at every
// position.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

PageDriver::PageDriver() : server_(std::make_unique<httplib::Server>()) {
    // The page's origin is the program's own scheme.
    server_->set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    // One request per connection: no thread waits on an idle one at the end.
    server_->set_keep_alive_max_count(1);
    server_->set_write_timeout(5, 0);
    server_->Post("/event", [this](const httplib::Request& request, httplib::Response& response) {
        received(request.body);
        response.status = 204;
    });
    server_->Get("/next", [this](const httplib::Request& request, httplib::Response& response) {
        // This occupies a server thread for up to kHold when no script is queued.
        const std::optional<std::string> command = nextCommand(request.get_param_value("load"));
        if (command) {
            response.set_content(*command, "application/json");
        } else {
            response.status = 204;
        }
    });
    // The system picks a free port, so several drivers can run side by side. The port is known
    // from here on, and writeArchive needs it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server stops, hence the thread. The constructor returns
    // only once the server is running.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PageDriver::~PageDriver() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Releases the requests held in nextCommand. Without it the join below would wait for them
        // to run out, up to kHold.
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    thread_.join();
}

bool PageDriver::writeArchive(const std::string& path, const std::string& appVersionJson) const {
    const std::string page = std::string(OSTREL_SOURCE_DIR) + "/resources/webapp/";
    const std::string driver = ReplaceAll(
        ostrel::test::ReadWholeFile(std::string(OSTREL_SOURCE_DIR) + "/tests/e2e/support/page/driver.js"),
        "@DRIVER_PORT@", std::to_string(port_));
    // The driver's script tag goes in front of the one for app.js, so the driver is loaded before
    // the page's own code runs.
    const std::string index = ReplaceAll(ostrel::test::ReadWholeFile(page + "index.html"),
                                         "<script src=\"app.js\">",
                                         "<script src=\"driver.js\"></script>\n<script src=\"app.js\">");
    std::map<std::string, std::string> members = {
        {"index.html", index},
        {"driver.js", driver},
        {"app.js", ostrel::test::ReadWholeFile(page + "app.js")},
        {"app.css", ostrel::test::ReadWholeFile(page + "app.css")},
        {"appVersion.json",
         appVersionJson.empty() ? ostrel::test::ReadWholeFile(page + "appVersion.json") : appVersionJson},
    };
    std::vector<ArchiveChange> changes;
    for (const auto& [name, bytes] : members) {
        changes.push_back(ArchiveChange::PutData({"webapp", name, name}, ArchiveDataBuffer(bytes.data(), bytes.size())));
    }
    // The archive is made in two steps: an empty one with just the webapp section, then a copy of
    // it at path with the members put in. The intermediate file is removed whether or not the copy
    // succeeds.
    const std::string empty = path + ".empty";
    const bool written = IndexedArchiver::CreateArchive(empty, {"webapp"}) &&
                         IndexedArchiver::CopyArchiveWithChanges(empty, path, changes);
    std::filesystem::remove(empty);
    return written;
}

// The caller must hold mutex_. The pointer stays good after the lock is released, because loads_
// holds its entries by unique_ptr and growing it does not move them; run relies on this across its
// wait.
PageDriver::Load* PageDriver::find(const std::string& load) {
    for (const auto& entry : loads_) {
        if (entry->page.load == load) return entry.get();
    }
    return nullptr;
}

const PageDriver::Load* PageDriver::find(const PageLoad& page) const {
    for (const auto& entry : loads_) {
        if (entry->page.load == page.load) return entry.get();
    }
    return nullptr;
}

void PageDriver::received(const std::string& body) {
    const std::optional<Json::Value> event = JsonParse(body);
    if (!event || !event->isObject()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string loadId = JsonGetString(*event, "load");
    Load* load = find(loadId);
    if (load == nullptr) {
        loads_.push_back(std::make_unique<Load>());
        load = loads_.back().get();
        // The host stays empty until the hello report is taken, which is how waitForLoad and loads
        // tell a greeted load from one merely heard of.
        load->page = {JsonGetString(*event, "doc"), loadId, ""};
    }
    // Reports travel on connections of their own: they are taken in the
    // order the page made them.
    load->events[JsonGetInt(*event, "seq", -1)] = *event;
    for (auto next = load->events.find(load->nextSeq); next != load->events.end();
         next = load->events.find(load->nextSeq)) {
        const Json::Value& taken = next->second;
        const std::string kind = JsonGetString(taken, "kind");
        if (kind == "hello") load->page.host = JsonGetString(taken, "host");
        if (kind == "message") load->messages.push_back({JsonGetString(taken, "name"), JsonGetString(taken, "data")});
        if (kind == "result") load->results[JsonGetInt(taken, "id", -1)] = taken;
        // taken refers to this entry, so it is erased only after its last use.
        load->events.erase(next);
        ++load->nextSeq;
    }
    changed_.notify_all();
}

std::optional<std::string> PageDriver::nextCommand(const std::string& loadId) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<std::string> command;
    // The predicate also takes the command, under the same lock that found it, so a script is
    // handed out once. An unknown load keeps waiting, as its first report may still be on its way.
    // Time running out or the driver stopping gives nothing.
    changed_.wait_for(lock, kHold, [&] {
        if (stopping_) return true;
        Load* load = find(loadId);
        if (load == nullptr || load->commands.empty()) return false;
        command = JsonWriteCompact(load->commands.front());
        load->commands.pop_front();
        return true;
    });
    return command;
}

// index counts greeted loads only, in the order their first reports came in: index 1 needs two of
// them.
std::optional<PageLoad> PageDriver::waitForLoad(std::size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A load counts once its greeting has been taken (its host is known).
    auto greeted = [&] {
        std::vector<PageLoad> found;
        for (const auto& load : loads_) {
            if (!load->page.host.empty()) found.push_back(load->page);
        }
        return found;
    };
    if (!changed_.wait_for(lock, timeout, [&] { return greeted().size() > index; })) return std::nullopt;
    // wait_for returns with the lock held again, so this second count sees at least what the
    // predicate saw.
    return greeted()[index];
}

std::vector<PageLoad> PageDriver::loads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PageLoad> found;
    for (const auto& load : loads_) {
        if (!load->page.host.empty()) found.push_back(load->page);
    }
    return found;
}

// Returns a copy, which the caller can read while reports keep arriving.
std::vector<PageMessage> PageDriver::messages(const PageLoad& page) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Load* load = find(page);
    return load != nullptr ? load->messages : std::vector<PageMessage>{};
}

// Finds the first message at or after position from with this name whose data contains part; an
// empty part matches whatever the data is. Messages are only appended, so a position stays valid
// for dataAt, and after a hit at 3 a search from 4 finds the next one.
std::optional<std::size_t> PageDriver::waitForMessage(const PageLoad& page, const std::string& name,
                                                      const std::string& part, std::size_t from,
                                                      std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<std::size_t> found;
    changed_.wait_for(lock, timeout, [&] {
        const Load* load = find(page);
        if (load == nullptr) return false;
        for (std::size_t i = from; i < load->messages.size(); ++i) {
            const PageMessage& message = load->messages[i];
            if (message.name == name && message.data.find(part) != std::string::npos) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::string PageDriver::dataAt(const PageLoad& page, std::size_t position) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Load* load = find(page);
    return load != nullptr && position < load->messages.size() ? load->messages[position].data : std::string();
}

// Queues the script, wakes the held /next request and waits until received stores a result with
// the same id. An unknown load, a timeout and a script that threw all give nothing. After a
// timeout the script is not withdrawn, so the page may still run it later.
std::optional<std::string> PageDriver::run(const PageLoad& page, const std::string& script,
                                           std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    Load* load = find(page.load);
    if (load == nullptr) return std::nullopt;
    const int id = nextCommandId_++;
    Json::Value command(Json::objectValue);
    command["id"] = id;
    command["script"] = script;
    load->commands.push_back(command);
    changed_.notify_all();
    // The wait releases mutex_, which nextCommand needs to hand the script out and received needs
    // to store the result.
    if (!changed_.wait_for(lock, timeout, [&] { return load->results.count(id) > 0; })) {
        std::fprintf(stderr, "[page driver] no answer to: %s\n", script.c_str());
        return std::nullopt;
    }
    const Json::Value result = load->results[id];
    if (const std::optional<std::string> error = JsonFindString(result, "error")) {
        std::fprintf(stderr, "[page driver] %s threw: %s\n", script.c_str(), error->c_str());
        return std::nullopt;
    }
    return JsonGetString(result, "value");
}

// The name is quoted as JSON and the fields are written as JSON, so both stand as literals in the
// script. True means the call ran without throwing; its value is dropped.
bool PageDriver::send(const PageLoad& page, const std::string& name, const Json::Value& fields) {
    return run(page, "standIn.send(" + Json::valueToQuotedString(name.c_str()) + ", " + JsonWriteCompact(fields) + ")")
        .has_value();
}

}  // namespace e2e
