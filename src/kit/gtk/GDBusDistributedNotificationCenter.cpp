/*
 * Carries notifications between programs as signals on a session bus connection. post() emits a
 * signal; addObserver() subscribes an Entry, and Entry::OnSignal checks each arriving signal and
 * calls the observer. The center owns its entries through entries_, while the bus subscription
 * holds only a weak pointer. A signal that arrives after removal therefore finds no entry to call.
 */
#include "kit/gtk/GDBusDistributedNotificationCenter.h"

#include <gio/gio.h>

#include "kit/Log.h"

namespace kit {

namespace {

// Texts a GVariant string can hold: UTF-8 without NUL.
bool CarriesText(const std::string& text) {
    // Because the length is passed, g_utf8_validate also fails on a NUL inside the text; up to a
    // terminator, "a\0b" would pass as "a".
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Names the bus may match on itself; anything else is matched here.
bool PlainName(const std::string& name) {
    for (const char c : name) {
        // The name ends up inside a quoted match rule, so characters such as an apostrophe must
        // stay out: "sync.done-2" passes, "it's" does not.
        if (!g_ascii_isalnum(c) && c != '_' && c != '.' && c != '-') {
            return false;
        }
    }
    return !name.empty();
}

}  // namespace

// One observer and its subscription. active is cleared before unsubscribing, so OnSignal also
// turns away an entry that something else still keeps alive.
struct GDBusDistributedNotificationCenter::Entry {
    std::string name;
    Observer observer;
    guint subscription = 0;
    bool active = true;

    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
        // The locked pointer keeps the entry alive until this call ends, even if the observer
        // removes itself meanwhile.
        const std::shared_ptr<Entry> entry = static_cast<std::weak_ptr<Entry>*>(data)->lock();
        // Any program on the bus can emit this signal with other arguments, and g_variant_get
        // needs a value of exactly this type.
        if (!entry || !entry->active || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sbs)"))) {
            return;
        }
        const gchar* name = nullptr;
        gboolean hasObject = FALSE;
        const gchar* object = nullptr;
        // The & in the format lends pointers into parameters instead of copying, so nothing is
        // freed here; the notification takes its own copies.
        g_variant_get(parameters, "(&sb&s)", &name, &hasObject, &object);
        // Needed for names that PlainName() refuses: their subscription receives the notifications
        // of every name.
        if (entry->name != name) {
            return;
        }
        DistributedNotification notification{name, hasObject ? std::optional<std::string>(object) : std::nullopt};
        const Observer observer = entry->observer;  // the observer may remove itself
        observer(notification);
    }

    // Runs when GDBus has finished with the subscription, and frees the weak pointer addObserver()
    // allocated for it.
    static void Forget(gpointer data) { delete static_cast<std::weak_ptr<Entry>*>(data); }
};

std::shared_ptr<GDBusDistributedNotificationCenter> GDBusDistributedNotificationCenter::connectToSessionBus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* connection = nullptr;
    // When the address lookup failed, connection stays null and error is set, so both kinds of
    // failure end in the same branch below.
    if (address != nullptr) {
        // A connection of our own: the shared one would end the program when the bus goes.
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (connection == nullptr) {
        Log(std::string("GDBusDistributedNotificationCenter: no session bus: ") + (error != nullptr ? error->message : ""));
        g_clear_error(&error);
        return nullptr;
    }
    auto center = std::make_shared<GDBusDistributedNotificationCenter>(connection);
    // The center took its own reference in the constructor, so the one from connecting is dropped.
    g_object_unref(connection);
    return center;
}

GDBusDistributedNotificationCenter::GDBusDistributedNotificationCenter(GDBusConnection* connection)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))) {}

GDBusDistributedNotificationCenter::~GDBusDistributedNotificationCenter() {
    // The connection is released last, because each unsubscribe still uses it.
    for (auto& [token, entry] : entries_) {
        entry->active = false;
        g_dbus_connection_signal_unsubscribe(connection_, entry->subscription);
    }
    g_object_unref(connection_);
}

// Sends one signal. True means that the connection accepted it, not that any program received it.
// Text that cannot be carried is refused before a variant is built from it.
bool GDBusDistributedNotificationCenter::post(const std::string& name, const std::optional<std::string>& object) {
    if (!CarriesText(name) || (object && !CarriesText(*object))) {
        Log("GDBusDistributedNotificationCenter: a notification whose text is not UTF-8 was not sent");
        return false;
    }
    GError* error = nullptr;
    // The call takes over the floating variant, so there is nothing to free. With no object it
    // carries false and "", with an empty object true and "".
    const gboolean sent = g_dbus_connection_emit_signal(
        connection_, nullptr, kObjectPath, kInterface, kSignal,
        g_variant_new("(sbs)", name.c_str(), object.has_value(), object ? object->c_str() : ""), &error);
    if (!sent) {
        Log(std::string("GDBusDistributedNotificationCenter: not sent: ") + (error != nullptr ? error->message : ""));
        g_clear_error(&error);
    }
    return sent;
}

DistributedNotificationCenter::Token GDBusDistributedNotificationCenter::addObserver(const std::string& name,
                                                                                      Observer observer) {
    // Tokens count up from 1, so 0 can stand for a refused observer, and removing it does nothing.
    if (!CarriesText(name)) {
        return 0;
    }
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->observer = std::move(observer);
    // A plain name is matched by the bus. For any other name, null subscribes to all notifications
    // and OnSignal compares the name.
    entry->subscription = g_dbus_connection_signal_subscribe(
        connection_, nullptr, kInterface, kSignal, kObjectPath, PlainName(name) ? name.c_str() : nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Entry::OnSignal, new std::weak_ptr<Entry>(entry), &Entry::Forget);
    // The bus takes the match rule on its own time; one round trip to it makes
    // the observer hear whatever any connection posts after this returns.
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // The answer itself is not used. If the call fails or takes longer than 5000 milliseconds, the
    // observer stays registered, without the promise about timing.
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    const Token token = ++lastToken_;
    entries_.emplace(token, std::move(entry));
    return token;
}

void GDBusDistributedNotificationCenter::removeObserver(Token token) {
    const auto found = entries_.find(token);
    // An unknown token, or one already removed, is ignored.
    if (found == entries_.end()) {
        return;
    }
    found->second->active = false;  // a signal already queued for it finds it gone
    g_dbus_connection_signal_unsubscribe(connection_, found->second->subscription);
    // Drops the center's reference. During the observer's own call, OnSignal still holds another,
    // so the entry outlives this line.
    entries_.erase(found);
}

}  // namespace kit
