// Runs on a private session bus (tests/support/session-run), which stands in
// for the system bus too: fake peers own the logind and screen saver names
// and send the signals a desktop would.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/system_events.h"

using namespace std::chrono_literals;
using platform::SystemEvent;
using platform::SystemEvents;

namespace {

// The path the fake logind returns from GetSession, and so the session the watcher must follow.
// The tests use the path ending in _33 for somebody else's session.
constexpr const char* sessionPath = "/org/freedesktop/login1/session/_32";

// A separate connection to the private bus, optionally owning a name.
class Peer {
  public:
    explicit Peer(const char* name = nullptr) {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
        if (name) {
            // The bus answers with a code, and only 1 means that this connection now owns the
            // name. Anything else would leave the listener without the sender it expects.
            GVariant* reply = busCall("RequestName", g_variant_new("(su)", name, 4u));
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            EXPECT_EQ(result, 1u) << "could not own " << name;
            g_variant_unref(reply);
        }
    }
    ~Peer() {
        // Stays 0 unless serveLogind was called, so peers that export no object skip this step.
        if (registration_) {
            g_dbus_connection_unregister_object(connection_, registration_);
        }
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    GDBusConnection* connection() const { return connection_; }

    // Sends a signal and waits until the bus has taken it, so that anything
    // sent afterwards, by any peer, reaches the listener later.
    void emit(const char* path, const char* interface, const char* member, GVariant* parameters) {
        // Having no destination makes this a broadcast, and the call only queues the message. It
        // also takes over `parameters` when they are freshly built, so callers do not release
        // them.
        ASSERT_TRUE(g_dbus_connection_emit_signal(connection_, nullptr, path, interface, member,
                                                  parameters, nullptr));
        // The bus handles the messages of one connection in order, so a reply to this later call
        // proves that the signal has already been through.
        g_variant_unref(busCall("GetId", nullptr));
    }

    // logind's Manager, answering GetSession with this test's session.
    void serveLogind() {
        static const char* xml =
            "<node><interface name='org.freedesktop.login1.Manager'>"
            "<method name='GetSession'><arg type='s' direction='in'/>"
            "<arg type='o' direction='out'/></method></interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        // Answers any session request with the same path. The handler runs from the main context,
        // so the test has to keep iterating before the watcher can get its answer.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer) {
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(o)", sessionPath));
            },
            nullptr,
            nullptr,
            {}};
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/login1",
                                                          info->interfaces[0], &vtable, nullptr,
                                                          nullptr, nullptr);
        // The registration keeps its own reference to the interface description, so the parsed
        // node can be released here.
        g_dbus_node_info_unref(info);
        EXPECT_NE(registration_, 0u);
    }

  private:
    // Blocks for the reply without running the main context, so callbacks waiting there are not
    // run in the meantime. Errors are not reported in detail: a failed call returns null.
    GVariant* busCall(const char* method, GVariant* parameters) {
        return g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    }

    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
};

bool iterateUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Does not block, unlike an iteration with TRUE, so the deadline is checked about every
        // millisecond even when no message arrives. Null selects the default context.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return done();
}

// Builds the arguments of PropertiesChanged: the interface, the changed properties and the names
// of invalidated ones, here an empty list. The @ signs in the format mean that a finished value is
// put in.
GVariant* activeChanged(bool active) {
    return g_variant_new("(s@a{sv}@as)", "org.freedesktop.login1.Session",
                         g_variant_new_parsed("{'Active': <%b>}", active),
                         g_variant_new_strv(nullptr, 0));
}

// The peers are declared before `events`, so they are created first and destroyed last, and the
// watcher never outlives the connection it was given. `stranger` owns no name, which makes it the
// sender that must not be believed.
struct Events : ::testing::Test {
    Peer logind{"org.freedesktop.login1"};
    Peer gnome{"org.gnome.ScreenSaver"};
    Peer freedesktop{"org.freedesktop.ScreenSaver"};
    Peer stranger;
    Peer app;
    std::vector<SystemEvent> seen;
    std::unique_ptr<SystemEvents> events;

    void SetUp() override {
        // Must come before the watcher is created, because the watcher asks logind for its session
        // and would find no object to answer.
        logind.serveLogind();
        events = std::make_unique<SystemEvents>(app.connection(), app.connection(),
                                                [this](SystemEvent e) { seen.push_back(e); });
        // Signals about the session can be told apart only once its path is known, so no test may
        // send any before this is true.
        ASSERT_TRUE(iterateUntil([&] { return events->watchingSession(); }));
    }

    // Sends the signals that must be ignored, then one that must not, and
    // checks that exactly the latter arrived.
    void expectOnly(SystemEvent expected, const std::function<void()>& ignored,
                    const std::function<void()>& wanted) {
        // A test may call this several times, as the screen saver test does, and must not count
        // earlier events.
        seen.clear();
        ignored();
        wanted();
        // Because emit waits for the bus each time, the ignored signals reach the listener before
        // the wanted one. If one of them were wrongly accepted, it would be first in `seen` and
        // the comparison would fail.
        ASSERT_TRUE(iterateUntil([&] { return !seen.empty(); }));
        // One more turn, to catch an extra event that arrives right behind the expected one.
        g_main_context_iteration(nullptr, FALSE);
        EXPECT_EQ(seen, std::vector<SystemEvent>{expected});
    }
};

}  // namespace

TEST_F(Events, SleepButNotWakingUp) {
    expectOnly(
        SystemEvent::sleep,
        [&] {
            // logind sends this signal twice, with true before sleeping and with false after
            // waking up; only the first may count.
            logind.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                        "PrepareForSleep", g_variant_new("(b)", FALSE));
            // Only logind itself speaks for logind.
            stranger.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                          "PrepareForSleep", g_variant_new("(b)", TRUE));
        },
        [&] {
            logind.emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                        "PrepareForSleep", g_variant_new("(b)", TRUE));
        });
}

TEST_F(Events, EitherScreenSaverStarting) {
    // The two savers differ in name and object path but must lead to the same event.
    for (Peer* saver : {&gnome, &freedesktop}) {
        const char* name =
            saver == &gnome ? "org.gnome.ScreenSaver" : "org.freedesktop.ScreenSaver";
        const char* path = saver == &gnome ? "/org/gnome/ScreenSaver" : "/ScreenSaver";
        expectOnly(
            SystemEvent::screenSaver,
            [&] {
                saver->emit(path, name, "ActiveChanged", g_variant_new("(b)", FALSE));
                // An argument of the wrong type must be ignored and not read as a boolean.
                saver->emit(path, name, "ActiveChanged", g_variant_new("(s)", "on"));
                stranger.emit(path, name, "ActiveChanged", g_variant_new("(b)", TRUE));
            },
            [&] { saver->emit(path, name, "ActiveChanged", g_variant_new("(b)", TRUE)); });
    }
}

TEST_F(Events, ThisSessionLockedButNotAnother) {
    expectOnly(
        SystemEvent::sessionLocked,
        [&] {
            // The right signal from the right sender, but for another session: the object path
            // alone decides.
            logind.emit("/org/freedesktop/login1/session/_33", "org.freedesktop.login1.Session",
                        "Lock", nullptr);
            logind.emit(sessionPath, "org.freedesktop.login1.Session", "Unlock", nullptr);
        },
        [&] { logind.emit(sessionPath, "org.freedesktop.login1.Session", "Lock", nullptr); });
}

TEST_F(Events, SessionSwitchedAway) {
    expectOnly(
        SystemEvent::sessionInactive,
        [&] {
            logind.emit(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        activeChanged(true));
            // A change that does not mention Active says nothing about it and must not be taken
            // for a switch away.
            logind.emit(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        g_variant_new("(s@a{sv}@as)", "org.freedesktop.login1.Session",
                                      g_variant_new_parsed("{'IdleHint': <true>}"),
                                      g_variant_new_strv(nullptr, 0)));
            // Another session becoming inactive is no concern of this one.
            logind.emit("/org/freedesktop/login1/session/_33", "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", activeChanged(false));
        },
        [&] {
            logind.emit(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        activeChanged(false));
        });
}

TEST(SystemEventsLifetime, DestroyedBeforeLogindAnswersOrWithoutBuses) {
    Peer logind{"org.freedesktop.login1"};
    logind.serveLogind();
    Peer app;
    int calls = 0;
    auto events = std::make_unique<SystemEvents>(app.connection(), app.connection(),
                                                 [&](SystemEvent) { ++calls; });
    // The main context has not run since the watcher was created, so the GetSession answer cannot
    // have been handled yet.
    events.reset();
    // The GetSession answer arrives after the watcher is gone.
    auto until = std::chrono::steady_clock::now() + 200ms;
    // Keeps the context running for 200 ms, because the fake logind answers from this same context
    // and the late reply needs time to come back. A callback that still used the destroyed watcher
    // would run here.
    while (std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(nullptr, FALSE);
    }
    // Without any bus the watcher must still be constructed, and it simply never learns of a
    // session.
    SystemEvents none(nullptr, nullptr, [&](SystemEvent) { ++calls; });
    EXPECT_FALSE(none.watchingSession());
    EXPECT_EQ(calls, 0);
}
