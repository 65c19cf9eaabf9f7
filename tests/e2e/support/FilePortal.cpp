/*
 * Each OpenFile or SaveFile call is unpacked on the bus thread, given a request handle and queued;
 * the test's thread takes it off the queue in answer() and emits the Response signal that closes
 * the panel. The method's reply carries only the handle, so the chosen file travels later, in the
 * signal. The queue and the handle counter are shared by both threads and guarded by mutex_, with
 * changed_ waking a waiting answer().
 */
#include "e2e/support/FilePortal.h"

#include <gio/gio.h>

#include <cstdio>

#include "support/GccFalsePositives.h"

namespace e2e {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

// "&s" borrows the text from options, so it is copied into the returned string before options can
// be released. A missing key, or a value of another type, gives "".
std::string StringOption(GVariant* options, const char* key) {
    const char* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) && value != nullptr ? value : "";
}

// The request's object path, as the portal's callers work it out in advance.
std::string RequestPath(const std::string& sender, const std::string& token) {
    // Sender ":1.42" with token "t0" gives /org/freedesktop/portal/desktop/request/1_42/t0. A
    // caller may subscribe to that path before it calls, so a different spelling here would leave
    // it waiting for a Response it never sees.
    std::string name = sender.rfind(':', 0) == 0 ? sender.substr(1) : sender;
    for (char& c : name) c = c == '.' ? '_' : c;
    return std::string(kPortalPath) + "/request/" + name + "/" + token;
}

}  // namespace

const char* const FilePortal::kProgramVariable = "GDK_DEBUG";
const char* const FilePortal::kProgramValue = "portals";

// BusThread returns only once serve() has run, so ready_ is settled when this constructor ends and
// is read without the lock.
FilePortal::FilePortal(const std::string& busAddress)
    : bus_(std::make_unique<BusThread>(busAddress, [this](GDBusConnection* connection) { serve(connection); })) {}

FilePortal::~FilePortal() = default;

void FilePortal::serve(GDBusConnection* connection) {
    static const GDBusInterfaceVTable vtable = {
        &FilePortal::OnMethodCall,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer) -> GVariant* {
            return g_variant_new_uint32(3);
        },
        nullptr,
        {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (node == nullptr) return;
    // Registered before the name is claimed, so a program that sees the portal's name owned also
    // finds the object behind it.
    g_dbus_connection_register_object(connection, kPortalPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    ready_ = OwnBusName(connection, kPortalName);
}

void FilePortal::OnMethodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, void* data) {
    auto* self = static_cast<FilePortal*>(data);
    const char* parent = nullptr;
    const char* title = nullptr;
    GVariant* options = nullptr;
    // The two strings are borrowed from parameters, while "@a{sv}" hands over a reference to
    // options that is released below.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    Pending pending;
    pending.sender = sender != nullptr ? sender : "";
    pending.request.method = method;
    pending.request.title = title != nullptr ? title : "";
    pending.request.currentName = StringOption(options, "current_name");
    const char* folder = nullptr;
    if (g_variant_lookup(options, "current_folder", "^&ay", &folder) && folder != nullptr) {
        pending.request.currentFolder = folder;
    }
    gboolean multiple = FALSE;
    if (g_variant_lookup(options, "multiple", "b", &multiple)) pending.request.multiple = multiple != FALSE;
    if (GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"))) {
        GVariantIter filterIter;
        g_variant_iter_init(&filterIter, filters);
        const char* name = nullptr;
        GVariantIter* rules = nullptr;
        // Each round allocates a new rules iterator, hence the free inside the loop.
        while (g_variant_iter_next(&filterIter, "(&sa(us))", &name, &rules)) {
            guint32 kind = 0;
            const char* pattern = nullptr;
            while (g_variant_iter_next(rules, "(u&s)", &kind, &pattern)) {
                // Kind 0 is a glob pattern and 1 a MIME type: (0, "*.tsv") is kept, (1,
                // "text/plain") is passed over.
                if (kind == 0) pending.request.patterns.emplace_back(pattern);
            }
            g_variant_iter_free(rules);
        }
        g_variant_unref(filters);
    }
    std::string token = StringOption(options, "handle_token");
    g_variant_unref(options);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // A false positive of GCC 12 (support/GccFalsePositives.h).
        OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
        if (token.empty()) token = "t" + std::to_string(self->handles_++);
        OSTREL_GCC_FALSE_POSITIVE_END
        pending.handle = RequestPath(pending.sender, token);
        // Replied before the request is queued: answer() can only emit for a queued request, so
        // the Response never overtakes the handle.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", pending.handle.c_str()));
        self->pending_.push_back(std::move(pending));
    }
    self->changed_.notify_all();
}

std::optional<FilePortal::Request> FilePortal::answer(const std::optional<std::string>& path,
                                                      std::chrono::milliseconds timeout) {
    Pending pending;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A panel queued before this call satisfies the wait at once.
        if (!changed_.wait_for(lock, timeout, [this] { return !pending_.empty(); })) return std::nullopt;
        pending = std::move(pending_.front());
        pending_.pop_front();
    }
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (path) {
        gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
        const gchar* uris[] = {uri, nullptr};
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
        g_free(uri);
    }
    // Sent to the caller alone, as the portal does.
    GError* error = nullptr;
    // Response code 0 means chosen, 1 cancelled, the latter with an empty dictionary.
    g_dbus_connection_emit_signal(bus_->connection(), pending.sender.c_str(), pending.handle.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", path ? 0u : 1u, &results), &error);
    if (error != nullptr) {
        std::fprintf(stderr, "[file portal] %s\n", error->message);
        g_error_free(error);
        // The request has already left the queue, so a further answer() waits for the next panel.
        return std::nullopt;
    }
    return pending.request;
}

}  // namespace e2e
