// The engine on the real Linux services, run on a private session bus with a
// Secret Service (tests/support/session-run --keyring): the GLib main loop,
// the keychain and the screen-saver signals.

#include "engine/linux_engine.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/clipboard.h"
#include "support/engine_test_access.h"
#include "support/temp_folder.h"
#include "vault/vault.h"

namespace {

// Iterates the default main context until `done` holds or twenty seconds pass (a ceiling for busy
// machines, not a speed goal).
bool runUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return done();
}

// Another program on the session bus, owning `name`.
class Peer {
  public:
    explicit Peer(const char* name) {
        // A connection of its own, not GLib's shared one, so the signals reach the engine from a
        // different bus client.
        connection_ = g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        EXPECT_NE(reply, nullptr);
        if (reply) {
            // The synchronous call hands its reply to the caller, who must release it.
            g_variant_unref(reply);
        }
    }
    ~Peer() {
        // Closing the connection makes the bus drop the name, leaving it free for another test.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    void emit(const char* path, const char* interface, const char* member, GVariant* parameters) {
        // A null destination broadcasts the signal to its subscribers. A freshly made `parameters`
        // is floating and is consumed here, so callers don't release it.
        EXPECT_TRUE(g_dbus_connection_emit_signal(connection_, nullptr, path, interface, member,
                                                  parameters, nullptr));
        // Emitting only queues the message; the flush waits until it has been written out.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

  private:
    GDBusConnection* connection_ = nullptr;
};

class LinuxEngineTest : public ::testing::Test {
  protected:
    std::map<std::string, std::string> environment() {
        // Starts from the process's own variables and replaces two, so the data goes under the
        // temporary folder and the hub address stays on loopback.
        auto env = LinuxEngine::processEnvironment();
        env["VAULT_SUPPORT"] = temp.path().string();
        env["VAULT_HUB_URL"] = "https://127.0.0.1:1";
        return env;
    }

    TempFolder temp;
    platform::MemoryClipboard clipboard;
};

TEST_F(LinuxEngineTest, AStartingScreenSaverLocksTheVault) {
    Peer saver("org.gnome.ScreenSaver");
    LinuxEngine wired(clipboard, environment());
    Engine& engine = wired.engine();
    int changes = 0;
    engine.changed = [&] { ++changes; };
    engine.create("correct horse");
    engine.start();
    ASSERT_TRUE(runUntil([&] { return changes == 1; }));

    // The engine's match on the saver's name takes effect a moment after it
    // starts (the bus resolves the name first), so the saver says it again
    // until it is heard, as a busy machine may need.
    int polls = 0;
    EXPECT_TRUE(runUntil([&] {
        if (!engine.locked() && polls++ % 100 == 0) {
            saver.emit("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged",
                       g_variant_new("(b)", TRUE));
        }
        return engine.locked() && changes == 2;
    }));
}

TEST_F(LinuxEngineTest, TheTokenLivesInTheSecretService) {
    auto keychainSettled = [](LinuxEngine& wired) {
        return runUntil([&] { return !wired.engine().keychainPending(); });
    };
    {
        LinuxEngine wired(clipboard, environment());
        ASSERT_TRUE(keychainSettled(wired));
        EXPECT_FALSE(wired.engine().signedIn());
        EngineTestAccess::store(wired.engine(), "token-1");
        ASSERT_TRUE(keychainSettled(wired));
    }
    {
        LinuxEngine wired(clipboard, environment());
        ASSERT_TRUE(keychainSettled(wired));
        EXPECT_TRUE(wired.engine().signedIn());
        EXPECT_EQ(wired.engine().syncState(), SyncState::idle);
        wired.engine().signOut();
        ASSERT_TRUE(keychainSettled(wired));
    }
    LinuxEngine wired(clipboard, environment());
    ASSERT_TRUE(keychainSettled(wired));
    EXPECT_FALSE(wired.engine().signedIn());
}

}  // namespace
