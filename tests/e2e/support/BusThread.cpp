/*
 * Gives a D-Bus connection a thread and a GLib main context of its own. The constructor blocks
 * until the new thread has connected and run setUp, and the thread then stays in its main loop,
 * dispatching incoming calls. The destructor makes that loop quit, lets the thread run the
 * tear-down and close the connection, and joins it. mutex_, started_ and running_ serve only the
 * start-up handshake. OwnBusName is a blocking helper that claims a name on such a connection.
 */
#include "e2e/support/BusThread.h"

#include <gio/gio.h>

#include <cstdio>

namespace e2e {

BusThread::BusThread(const std::string& address, const std::function<void(GDBusConnection*)>& setUp) {
    thread_ = std::thread([this, address, setUp] {
        context_ = g_main_context_new();
        // This has to precede setUp: GDBus delivers calls for an object to the context that was
        // the thread's default when the object was registered.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error != nullptr) {
            std::fprintf(stderr, "[bus peer] %s\n", error->message);
            g_error_free(error);
        }
        if (connection_ != nullptr) setUp(connection_);
        {
            // running_ is set even when the connection failed, since the constructor waits for it
            // and would otherwise block for good.
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = true;
        }
        started_.notify_all();
        g_main_loop_run(loop_);
        if (connection_ != nullptr) {
            if (tearDown_) tearDown_(connection_);
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a thread that notified before this wait began.
    started_.wait(lock, [this] { return running_; });
}

BusThread::~BusThread() {
    // Quit from inside the loop, so that a quit never comes before it runs.
    GSource* stop = g_idle_source_new();
    g_source_set_callback(
        stop,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(stop, context_);
    // Drops only this function's reference; the context holds its own until the callback removes
    // the source.
    g_source_unref(stop);
    thread_.join();
}

// Only reply 1, primary owner, counts. A name held by another peer gives 3, and asking again on
// the connection that owns it gives 4, so both return false.
bool OwnBusName(GDBusConnection* connection, const std::string& name) {
    GError* error = nullptr;
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (error != nullptr) {
        std::fprintf(stderr, "[bus peer] %s\n", error->message);
        g_error_free(error);
    }
    if (owned == nullptr) return false;
    guint32 result = 0;
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
    return result == 1;
}

}  // namespace e2e
