/*
 * Routes the engine's process-wide scheme callbacks to the web view that made the request. A
 * scheme is registered with the default context once; from then on its requests enter
 * OnSchemeRequest, which looks up the backend in the table of live views, runs its handler and
 * lets Answer turn the response into a stream with status and headers. The table is keyed by raw
 * view pointers, so a backend has to leave it before its view is released.
 */
#include "kit/gtk/SchemeRegistry.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <map>
#include <set>

#include "kit/gtk/WebViewBackend.h"

namespace kit::gtk {

namespace {

// Allocated once and not destroyed, so a view that goes during process exit still finds the table.
// The weak pointers keep no backend alive.
std::map<WebKitWebView*, std::weak_ptr<WebViewBackend>>& LiveViews() {
    static auto* views = new std::map<WebKitWebView*, std::weak_ptr<WebViewBackend>>;
    return *views;
}

GQuark SchemeErrorDomain() { return g_quark_from_static_string("kit-scheme-error"); }

void Fail(WebKitURISchemeRequest* request, int code, const char* message) {
    GError* error = g_error_new_literal(SchemeErrorDomain(), code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The bytes stay with their shared owner until the stream is done with them.
GInputStream* StreamOfBytes(const std::shared_ptr<const std::uint8_t[]>& bytes, std::uint64_t size) {
    // This heap copy of the shared pointer is what holds the bytes. The free function deletes it
    // when the last user of the GBytes lets go; the stream has its own reference, which outlasts
    // the unref below.
    auto* holder = new std::shared_ptr<const std::uint8_t[]>(bytes);
    GBytes* gbytes = g_bytes_new_with_free_func(
        bytes.get(), size, [](gpointer data) { delete static_cast<std::shared_ptr<const std::uint8_t[]>*>(data); },
        holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    g_bytes_unref(gbytes);
    return stream;
}

// Takes the response by value because its file descriptor is handed over: the stream closes it.
// With neither descriptor nor bytes the page gets an empty body, still with the status and
// headers.
void Answer(WebKitURISchemeRequest* request, SchemeResponse response) {
    if (response.failed()) {
        Fail(request, response.errorCode(), "The resource could not be found");
        return;
    }
    GInputStream* stream = nullptr;
    if (response.fileDescriptor() >= 0) {
        stream = g_unix_input_stream_new(response.releaseFileDescriptor(), TRUE);
    } else if (response.bytes()) {
        stream = StreamOfBytes(response.bytes(), response.size());
    } else {
        stream = g_memory_input_stream_new();
    }
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.size()));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status()), nullptr);
    if (!response.contentType().empty()) {
        webkit_uri_scheme_response_set_content_type(answer, response.contentType().c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers()) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
}

void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const auto found = LiveViews().find(view);
    // Locking keeps the backend alive until the answer is given, even if the handler drops the
    // last other reference to it.
    std::shared_ptr<WebViewBackend> backend = found == LiveViews().end() ? nullptr : found->second.lock();
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    const WebView::SchemeHandler* handler = backend && scheme ? backend->schemeHandler(scheme) : nullptr;
    if (handler == nullptr || !*handler) {
        Fail(request, 404, "No handler for this request");
        return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A copy: the handler may replace itself while it runs.
    const WebView::SchemeHandler serve = *handler;
    Answer(request, serve(SchemeRequest{uri ? uri : "", scheme}));
}

}  // namespace

void RegisterScheme(const std::string& scheme) {
    static auto* registered = new std::set<std::string>;
    // WebKit takes a scheme only once per context. setSchemeHandler folds the name first, so
    // "Docs" and "docs" are one entry here.
    if (!registered->insert(scheme).second) return;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), OnSchemeRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

void AddLiveView(WebKitWebView* view, const std::weak_ptr<WebViewBackend>& backend) { LiveViews()[view] = backend; }

void RemoveLiveView(WebKitWebView* view) { LiveViews().erase(view); }

}  // namespace kit::gtk
