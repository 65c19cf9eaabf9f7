// What users feel of the desktop program: the time from making a document
// window to its page's announcement, and a message from the page to the
// native side and back. Each is measured next to a bare WebKitGTK view in
// the same run: the same page served from a custom scheme, and a bare
// script-message echo. They need a display (make bench gives them one where
// none is set).
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "App/MacAppDelegate.h"
#include "App/MacAppServices.h"
#include "App/MacDocument.h"
#include "App/MacDocumentController.h"
#include "BenchSupport.h"
#include "NullScriptMessageDelegate.h"
#include "Bridges/IndexedArchiverBridge.h"
#include "Util/PathUtils.h"
#include "WebBridge/MessageNames.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "kit/Application.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "kit/gtk/Backends.h"

namespace {

// Runs the main loop until done holds (or a minute has gone).
template <class Done>
bool Pump(Done done) {
    // The test is made before each turn of the loop, so a condition that already holds returns
    // true without dispatching anything. The deadline is looked at only between turns, and the
    // steady clock keeps it free of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // TRUE makes the call sleep until a source is ready, so waiting does not burn the
        // processor time that the web processes need.
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// This process's children (WebKit's network and web processes).
std::vector<pid_t> ChildProcesses() {
    std::vector<pid_t> children;
    const std::string parent = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size()) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold spaces and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        std::string ppid;
        if (rest >> state >> ppid && ppid == parent) children.push_back(pid);
    }
    return children;
}

// The scratch home of the run: unlike the toolkit it is not kept, and goes
// from the temporary folder when the run ends. WebKit's processes still
// write into it as they end (the network process stores what it holds when
// this process goes), so they are ended, and waited for, first.
struct ScratchHome {
    bench::TempFolder folder{"ostrel-bench-desktop"};
    ~ScratchHome() {
        for (const pid_t child : ChildProcesses()) {
            if (::kill(child, SIGTERM) != 0) continue;
            siginfo_t info{};
            // Waited for without reaping it: GLib's own watch still may.
            while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
        }
    }
};

const std::string& ScratchHomePath() {
    static const ScratchHome home;
    return home.folder.path();
}

// The toolkit, the kit's GTK backend and the program's delegate over the
// packed resources, once per run, on the scratch home.
struct Desktop {
    std::shared_ptr<MacAppDelegate> delegate;
    bool ready = false;

    Desktop() {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return;
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            setenv(variable, ScratchHomePath().c_str(), 1);
        }
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        kit::gtk::PrepareLocale();
        gtk_init();
        kit::gtk::InstallBackends("com.tindlewick.OstrelSendral.Bench");
        delegate = std::make_shared<MacAppDelegate>(OSTREL_BUILD_RESOURCES, MakeDefaultAppServices(OSTREL_BUILD_RESOURCES));
        kit::Application::shared()->setDelegate(delegate);
        ready = true;
    }
};

// The first caller pays for the whole set-up. Each benchmark calls this ahead of its timed loop,
// so that cost stays out of the results.
Desktop& TheDesktop() {
    static Desktop* desktop = new Desktop();  // kept: GTK outlives the benchmarks
    return *desktop;
}

// The stand-in page's members, served to the bare view from memory.
std::map<std::string, std::string> PageMembers() {
    // A member that cannot be read is simply left out of the map, and the scheme handler later
    // answers 404 for its name.
    std::map<std::string, std::string> members;
    const std::string archive = std::string(OSTREL_BUILD_RESOURCES) + "/desktop.idxar";
    for (const char* name : {"index.html", "app.js", "app.css"}) {
        if (auto bytes = IndexedArchiverBridge::readFile(name, "webapp", archive)) {
            members[name] = std::string(reinterpret_cast<const char*>(bytes->Data()), bytes->Size());
        }
    }
    return members;
}

// A bare view in a window of its own: a user content manager with one
// message handler, the page from a custom scheme.
struct BareView {
    // The manager is made before the view because the view takes it as a construction property.
    // The view holds its own reference to it, and the one made here is given back in the
    // destructor.
    GtkWidget* window = gtk_window_new();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebView* view = nullptr;
    int messages = 0;

    // The handler name must be the one the page posts to under window.webkit.messageHandlers,
    // since it is also the detail of the signal: messages to other names do not raise the count.
    explicit BareView(const char* handler) {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        webkit_user_content_manager_register_script_message_handler(content, handler, nullptr);
        const std::string signal = std::string("script-message-received::") + handler;
        g_signal_connect(content, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer self) {
                             ++static_cast<BareView*>(self)->messages;
                         }),
                         this);
        // The new view has a floating reference, which the window takes over here. That is why the
        // destructor destroys the window and does not unref the view.
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        gtk_window_present(GTK_WINDOW(window));
    }
    ~BareView() {
        // The handler carries this object as its data, so it is disconnected first; otherwise a
        // late message could write to a BareView that is gone.
        g_signal_handlers_disconnect_by_data(content, this);
        gtk_window_destroy(GTK_WINDOW(window));
        g_object_unref(content);
    }
};

void ServeBarePage() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    static auto* members = new std::map<std::string, std::string>(PageMembers());
    webkit_web_context_register_uri_scheme(
        webkit_web_context_get_default(), "barepage",
        [](WebKitURISchemeRequest* request, gpointer) {
            const std::string path = webkit_uri_scheme_request_get_path(request);
            const auto found = members->find(std::string(SplitFilePath(path).name));
            if (found == members->end()) {
                GError* error = g_error_new_literal(g_quark_from_static_string("bench"), 404, "missing");
                webkit_uri_scheme_request_finish_error(request, error);
                g_error_free(error);
                return;
            }
            GInputStream* stream = g_memory_input_stream_new_from_data(found->second.data(),
                                                                       static_cast<gssize>(found->second.size()), nullptr);
            webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(found->second.size()), nullptr);
            g_object_unref(stream);
        },
        nullptr, nullptr);
}

void BM_StartToFirstPage_Program(benchmark::State& state) {
    Desktop& desktop = TheDesktop();
    if (!desktop.ready) {
        state.SkipWithError("no display");
        return;
    }
    MacDocumentController& controller = desktop.delegate->documentController();
    for (auto _ : state) {
        // The clock starts before the document exists, so making the window and its view is part
        // of the time, as it is for the bare view.
        const auto start = std::chrono::steady_clock::now();
        // The cast gives null if nothing was opened or the document is of another class, and the
        // test below turns that into a skipped benchmark.
        auto document = std::dynamic_pointer_cast<MacDocument>(controller.openUntitledDocumentAndDisplay(true, nullptr));
        if (!document || !Pump([&] { return document->reactIsInitialized(); })) {
            state.SkipWithError("the page did not announce itself");
            return;
        }
        // Manual time ends here, so closing the document and draining the loop are not counted.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        document->close();
        document.reset();
        // What closing left in the main loop is dispatched now, so that it does not slow the next
        // iteration's start.
        Pump([&] { return g_main_context_pending(nullptr) == FALSE; });
    }
}
BENCHMARK(BM_StartToFirstPage_Program)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartToFirstPage_BareWebKit(benchmark::State& state) {
    if (!TheDesktop().ready) {
        state.SkipWithError("no display");
        return;
    }
    ServeBarePage();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // This is the name the page posts its own messages to. The first message of whatever kind
        // ends the timing.
        auto bare = std::make_unique<BareView>("nativeCommsBroadcast");
        webkit_web_view_load_uri(bare->view, "barepage://editor/index.html?docId=bench");
        if (!Pump([&] { return bare->messages > 0; })) {
            state.SkipWithError("the bare page did not announce itself");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The old window goes before the next one is made, which keeps one bare view alive at a
        // time, outside the measured span.
        bare.reset();
        Pump([&] { return g_main_context_pending(nullptr) == FALSE; });
    }
}
BENCHMARK(BM_StartToFirstPage_BareWebKit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The page of the round trips: each message from the native side is
// answered with a new one, until the native side stops answering.
constexpr char kEchoPage[] =
    "<!DOCTYPE html><script>"
    "window.nativeCommsReceiver = function () {"
    "  window.webkit.messageHandlers.nativeCommsBroadcast.postMessage({msg: 'nativeBroadcast:EDIT_COPY'});"
    "};"
    "window.bareEcho = function () { window.webkit.messageHandlers.echo.postMessage({msg: 'x'}); };"
    "</script>";
constexpr int kRoundTrips = 200;

// Answers every EDIT_COPY (a message the bridge does not log) through the
// bridge with one message back.
class EchoDelegate : public bench::NullScriptMessageDelegate {
public:
    // Weak, so that the delegate does not keep alive the handler it was handed to.
    std::weak_ptr<ScriptMessageHandler> handler;
    int received = 0;
    int limit = 0;
    void webAppCopy() override {
        // The count goes up before the test, so with a limit of 200 the first 199 messages are
        // answered and the 200th ends the exchange. The initial limit of 0 means nothing is
        // answered before the loop sets it.
        if (++received >= limit) return;
        if (auto h = handler.lock()) h->sendMessageToJavascript("nativeComms:PONG");
    }
};

void BM_MessageRoundTrip_Bridge(benchmark::State& state) {
    if (!TheDesktop().ready) {
        state.SkipWithError("no display");
        return;
    }
    // The bridge takes messages only from the application's own pages.
    std::shared_ptr<kit::WebView> view = kit::WebView::make();
    view->setSchemeHandler("ostrelapp", [](const kit::SchemeRequest&) {
        // The size less one leaves out the literal's closing NUL, which is not part of the page.
        auto bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[sizeof kEchoPage - 1]);
        std::copy(kEchoPage, kEchoPage + sizeof kEchoPage - 1, bytes.get());
        return kit::SchemeResponse::withBytes(200, "text/html", {}, bytes, sizeof kEchoPage - 1);
    });
    std::shared_ptr<kit::Window> window = kit::Window::make();
    window->setContent(view);
    window->present();
    bool loaded = false;
    // Set before loadUri, so the Finished event cannot be missed.
    view->setLoadHandler([&](kit::LoadEvent event, const std::string&) { loaded |= event == kit::LoadEvent::Finished; });
    view->loadUri("ostrelapp://editor/index.html");
    auto delegate = std::make_shared<EchoDelegate>();
    auto handler = std::make_shared<ScriptMessageHandler>(view, delegate);
    delegate->handler = handler;
    if (!Pump([&] { return loaded; })) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        delegate->received = 0;
        delegate->limit = kRoundTrips;
        // This first message starts the chain; the delegate sends the other 199 from inside the
        // loop that Pump runs.
        handler->sendMessageToJavascript("nativeComms:PONG");
        Pump([&] { return delegate->received >= kRoundTrips; });
    }
    // Counts single round trips, 200 for each iteration, so the items per second compare directly
    // with the bare echo.
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
    handler->cleanup();
    window->close();
}
BENCHMARK(BM_MessageRoundTrip_Bridge)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MessageRoundTrip_BareEcho(benchmark::State& state) {
    if (!TheDesktop().ready) {
        state.SkipWithError("no display");
        return;
    }
    BareView bare("echo");
    bool loaded = false;
    g_signal_connect(bare.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(bare.view, kEchoPage, "https://bench.invalid/");
    if (!Pump([&] { return loaded; })) {
        state.SkipWithError("the page did not load");
        return;
    }
    // Each message is answered at once by evaluating the page's echo again.
    struct Echo {
        WebKitWebView* view;
        int* messages;
        int limit;
    } echo{bare.view, &bare.messages, 0};
    // BareView connected its own handler to this signal first, and GObject runs handlers in the
    // order of connection. The count therefore already includes the current message: at 199
    // another echo is asked for, at 200 none is.
    g_signal_connect(bare.content, "script-message-received::echo",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                         auto* e = static_cast<Echo*>(data);
                         char* json = jsc_value_to_json(value, 0);  // as the bridge does
                         g_free(json);
                         if (*e->messages < e->limit) {
                             webkit_web_view_evaluate_javascript(e->view, "window.bareEcho()", -1, nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr);
                         }
                     }),
                     &echo);
    for (auto _ : state) {
        bare.messages = 0;
        echo.limit = kRoundTrips;
        webkit_web_view_evaluate_javascript(bare.view, "window.bareEcho()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        Pump([&] { return bare.messages >= kRoundTrips; });
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
    // The destructor of BareView disconnects only handlers whose data is the view itself, so this
    // one, which points at a local, is removed here.
    g_signal_handlers_disconnect_by_data(bare.content, &echo);
}
BENCHMARK(BM_MessageRoundTrip_BareEcho)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
