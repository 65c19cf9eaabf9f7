// The bridge's hot paths: every edit arrives as a push holding the whole
// veradure as escaped JSON text (as a script message or posted to the local
// data server), and every data send carries it back as Base64 inside one
// statement. Each is measured next to a peer in the same run: jsoncpp's own
// reader on the same push text, a bare cpp-httplib echo server for the post,
// and a plain copy of the same payload.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <json/json.h>

#include "BenchSupport.h"
#include "NullScriptMessageDelegate.h"
#include "WebBridge/DataServer.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "WebBridge/ScriptText.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/headless/HeadlessWebView.h"

namespace {

// A veradure-like JSON document of about `bytes` bytes, wrapped as the text
// member "json" of a push message.
std::string PushMessage(std::size_t bytes) {
    Json::Value items(Json::arrayValue);
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        Json::Value item;
        item["id"] = "3F2504E0-4F89-41D3-9A0C-" + std::to_string(100000000000 + i);
        item["title"] = "Item " + std::to_string(i) + " \"quoted\" title";
        item["notes"] = "Some notes on this item, with a line break\nand a tab\tinside.";
        item["start"] = i * 86400;
        items.append(item);
        size += 160;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    Json::Value message;
    message["msg"] = "nativeBroadcast:PUSH_DATA_TO_NATIVE";
    message["json"] = Json::writeString(writer, items);
    message["undoCount"] = 3;
    return Json::writeString(writer, message);
}

class NullDelegate : public bench::NullScriptMessageDelegate {
public:
    std::size_t pushedBytes = 0;
    void webAppPushedData(const Json::Value& m) override { pushedBytes += m["json"].asString().size(); }
};

// The preferences the view stores go to a folder of their own, removed at exit.
void KeepDefaultsAway() {
    static const bench::TempFolder config("ostrel-web-bridge-bench");
    static const bool done = ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1) == 0;
    (void)done;
}

void BM_DispatchPush(benchmark::State& state) {
    KeepDefaultsAway();
    const std::string push = PushMessage(static_cast<std::size_t>(state.range(0)) << 20);
    auto view = std::make_shared<kit::HeadlessWebView>();
    view->setUri("ostrelapp://editor/index.html?docId=B");
    auto delegate = std::make_shared<NullDelegate>();
    ScriptMessageHandler handler(view, delegate);
    for (auto _ : state) {
        view->postScriptMessage("nativeCommsBroadcast", push);
    }
    benchmark::DoNotOptimize(delegate->pushedBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * push.size()));
}

// Peer: jsoncpp's reader on the same text, and the same member copied out.
void BM_JsoncppParsePush(benchmark::State& state) {
    const std::string push = PushMessage(static_cast<std::size_t>(state.range(0)) << 20);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        Json::Value value;
        std::string errors;
        reader->parse(push.data(), push.data() + push.size(), &value, &errors);
        std::string json = value["json"].asString();
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * push.size()));
}

const std::string& Payload20MB() {
    static const std::string payload = [] {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text(20u << 20, 'A');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = kAlphabet[(i * 2654435761u >> 7) % 64];
        return text;
    }();
    return payload;
}

void BM_Statement20MB(benchmark::State& state) {
    const std::string& payload = Payload20MB();
    for (auto _ : state) {
        std::string statement = MakeNativeCommsStatement("nativeComms:DATA_FROM_NATIVE", payload);
        benchmark::DoNotOptimize(statement.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

// Peer: the same payload copied into a new string.
void BM_Copy20MB(benchmark::State& state) {
    const std::string& payload = Payload20MB();
    for (auto _ : state) {
        std::string copy(payload);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

// The same message posted over loopback HTTP, until the parsed message has
// reached its listener on the main queue.
class CountingListener : public DataServerDelegate {
public:
    std::size_t received = 0;
    void handleMessageFromJavascriptApp(const Json::Value& message) override { received += message.size(); }
};

// Both clients ask for no compression, so neither side spends time on it.
httplib::Headers PostHeaders() { return {{"Origin", "ostrelapp://editor"}, {"Accept-Encoding", "identity"}}; }

void BM_DataServerPost(benchmark::State& state) {
    const std::string push = PushMessage(static_cast<std::size_t>(state.range(0)) << 20);
    auto queue = std::make_shared<kit::HeadlessMainQueue>();
    const std::shared_ptr<kit::MainQueue> previous = kit::MainQueue::install(queue);
    {
        DataServer server("/nonexistent");
        auto listener = std::make_shared<CountingListener>();
        server.registerListener(listener, "B");
        const std::string url = server.getUrl().value_or("http://127.0.0.1:0/");
        httplib::Client client("127.0.0.1", std::stoi(url.substr(17)));
        client.set_keep_alive(true);
        queue->runUntilIdle();
        for (auto _ : state) {
            const std::size_t before = listener->received;
            const httplib::Result result = client.Post("/B", PostHeaders(), push, "application/json");
            queue->runUntil([&] { return listener->received != before; }, std::chrono::seconds(30));
            if (!result || result->status != 200 || listener->received == before) {
                state.SkipWithError("the message did not reach its listener");
                break;
            }
        }
    }
    kit::MainQueue::install(previous);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * push.size()));
}

// Peer: a bare cpp-httplib server that answers each post with its body.
void BM_HttplibEchoPost(benchmark::State& state) {
    const std::string push = PushMessage(static_cast<std::size_t>(state.range(0)) << 20);
    httplib::Server server;
    server.Post(".*", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.body, "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listening([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        for (auto _ : state) {
            const httplib::Result result = client.Post("/B", PostHeaders(), push, "application/json");
            if (!result || result->body.size() != push.size()) {
                state.SkipWithError("no echo");
                break;
            }
        }
    }
    server.stop();
    listening.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * push.size()));
}

}  // namespace

BENCHMARK(BM_DataServerPost)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttplibEchoPost)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DispatchPush)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncppParsePush)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Statement20MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy20MB)->Unit(benchmark::kMillisecond);
