/*
 * Subscribes to D-Bus signals and turns the matching ones into SystemEvent values for one
 * callback. Screen saver signals come from the session bus, sleep and session signals from logind
 * on the system bus. The session's object path is not known at first, so the constructor asks
 * logind for it asynchronously and the session signals are subscribed when the answer arrives. The
 * State object is the user data of the subscriptions and of that call, so its destructor ends
 * both.
 */
#include "platform/system_events.h"

#include <gio/gio.h>

#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr const char* login1Name = "org.freedesktop.login1";

// For signals that carry their whole meaning in being sent, such as logind's Lock.
bool always(GVariant*) {
    return true;
}

// PrepareForSleep(true) and ActiveChanged(true): going to sleep, saver on.
bool startedTrue(GVariant* parameters) {
    // The parameters come from another process, so their type is checked before unpacking;
    // g_variant_get requires a matching format.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
        return false;
    }
    gboolean value = FALSE;
    g_variant_get(parameters, "(b)", &value);
    return value;
}

// PropertiesChanged of a logind session, reporting Active = false.
bool becameInactive(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
        return false;
    }
    // Child 0 is the interface name, child 1 the changed properties with their new values, child 2
    // the names of properties sent without a value.
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    // Null when the signal does not mention Active or gives it another type; such a change does
    // not count as becoming inactive.
    GVariant* active = g_variant_lookup_value(changed, "Active", G_VARIANT_TYPE_BOOLEAN);
    bool inactive = active && !g_variant_get_boolean(active);
    if (active) {
        g_variant_unref(active);
    }
    g_variant_unref(changed);
    return inactive;
}

}  // namespace

// Its address is handed to GLib as callback data, so it must stay in one place; SystemEvents holds
// it through a unique_ptr for that reason.
struct SystemEvents::State {
    GDBusConnection* system = nullptr;
    GDBusConnection* session = nullptr;
    Callback callback;
    GCancellable* cancellable = g_cancellable_new();
    // The connections here are borrowed: the references in `system` and `session` keep them alive
    // until the destructor has unsubscribed.
    std::vector<std::pair<GDBusConnection*, guint>> subscriptions;
    bool sessionWatched = false;

    ~State() {
        // Cancelling first makes a GetSession call still in flight finish with an error and no
        // reply, so its handler leaves this State alone.
        g_cancellable_cancel(cancellable);
        for (auto [connection, id] : subscriptions) {
            g_dbus_connection_signal_unsubscribe(connection, id);
        }
        g_object_unref(cancellable);
        g_clear_object(&system);
        g_clear_object(&session);
    }

    // The event and the predicate are template arguments, so the handler below needs no captures
    // and can convert to the plain function pointer GLib takes.
    template <SystemEvent event, bool (*matches)(GVariant*)>
    void subscribe(GDBusConnection* connection, const char* sender, const char* interface,
                   const char* member, const char* path, const char* arg0 = nullptr) {
        guint id = g_dbus_connection_signal_subscribe(
            connection, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
                if (matches(parameters)) {
                    static_cast<State*>(data)->callback(event);
                }
            },
            this, nullptr);
        subscriptions.emplace_back(connection, id);
    }

    void watchSession(const char* path) {
        subscribe<SystemEvent::sessionLocked, always>(
            system, login1Name, "org.freedesktop.login1.Session", "Lock", path);
        // The last argument filters on the signal's first string, the interface whose properties
        // changed, so changes to the object's other interfaces are not delivered.
        subscribe<SystemEvent::sessionInactive, becameInactive>(
            system, login1Name, "org.freedesktop.DBus.Properties", "PropertiesChanged", path,
            "org.freedesktop.login1.Session");
        sessionWatched = true;
    }
};

SystemEvents::SystemEvents(GDBusConnection* system, GDBusConnection* session, Callback callback)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    // Set before anything is subscribed, since the handlers call it.
    s.callback = std::move(callback);
    if (session) {
        // Takes a reference of its own, so the caller may release its connection right after
        // construction, as connect() does.
        s.session = G_DBUS_CONNECTION(g_object_ref(session));
        for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
            // A null path accepts the signal from whichever object the service sends it.
            s.subscribe<SystemEvent::screenSaver, startedTrue>(s.session, name, name,
                                                               "ActiveChanged", nullptr);
        }
    }
    if (system) {
        s.system = G_DBUS_CONNECTION(g_object_ref(system));
        s.subscribe<SystemEvent::sleep, startedTrue>(s.system, login1Name,
                                                     "org.freedesktop.login1.Manager",
                                                     "PrepareForSleep", "/org/freedesktop/login1");
        // "auto" is this process's session, or the user's graphical session
        // when the process runs outside one (as apps started by the user's
        // service manager do).
        g_dbus_connection_call(
            s.system, login1Name, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "GetSession", g_variant_new("(s)", "auto"), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, s.cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                GVariant* reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                // Cancelled means the watcher is gone: `data` must not be used.
                if (reply) {
                    // Without a reply, for example when logind is not running, the session stays
                    // unwatched while the sleep subscription remains in place.
                    const char* path = nullptr;
                    // "&o" borrows the string from the reply, so the reply is released only after
                    // watchSession has used the path.
                    g_variant_get(reply, "(&o)", &path);
                    static_cast<State*>(data)->watchSession(path);
                    g_variant_unref(reply);
                }
                g_clear_error(&error);
            },
            &s);
    }
}

SystemEvents::~SystemEvents() = default;

std::unique_ptr<SystemEvents> SystemEvents::connect(Callback callback) {
    // Gives null when the bus cannot be reached; the constructor then skips that bus.
    GDBusConnection* system = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    auto events = std::make_unique<SystemEvents>(system, session, std::move(callback));
    g_clear_object(&system);
    g_clear_object(&session);
    return events;
}

bool SystemEvents::watchingSession() const {
    return state_->sessionWatched;
}

}  // namespace platform
