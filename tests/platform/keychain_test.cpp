// Runs on a private session bus (tests/support/session-run): the SecretKeychain
// cases with an unlocked gnome-keyring, the NoSecretService cases without one.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret_keychain.h"

using namespace std::chrono_literals;
using platform::SecretKeychain;

namespace {

using Clock = std::chrono::steady_clock;

// A call that fails must fail on its own or at the deadline, never later:
// libsecret left to itself waits 25 s or forever.
constexpr auto hang = 10s;

// The answer of one keychain call, waited for here (the calls never wait).
template <typename Result, typename Call>
Result answerOf(Call call) {
    // A std::promise cannot be copied, so it sits behind a shared_ptr. That lets the callback be
    // copied on its way through the by-value parameter of `call`, and keeps the promise alive if
    // another thread is still finishing set_value after get() has returned here.
    auto promise = std::make_shared<std::promise<Result>>();
    auto answer = promise->get_future();
    call([promise](Result result) { promise->set_value(std::move(result)); });
    // Blocks without a limit of its own, so the keychain must run every callback exactly once:
    // none at all would hang the test, and a second set_value would throw.
    return answer.get();
}

// std::nullopt is the result both for an item that does not exist and for a service that cannot be
// reached, so a caller cannot tell the two apart. Capturing by reference is fine here because
// answerOf returns only after the answer is in.
std::optional<std::string> read(SecretKeychain& keychain, const std::string& service,
                                const std::string& account) {
    return answerOf<std::optional<std::string>>(
        [&](auto found) { keychain.read(service, account, found); });
}

bool add(SecretKeychain& keychain, const std::string& service, const std::string& account,
         const std::string& secret) {
    return answerOf<bool>([&](auto done) { keychain.add(service, account, secret, done); });
}

bool remove(SecretKeychain& keychain, const std::string& service, const std::string& account) {
    return answerOf<bool>([&](auto done) { keychain.remove(service, account, done); });
}

}  // namespace

TEST(SecretKeychain, StoresReplacesAndDeletesOneItem) {
    SecretKeychain keychain;
    // Clears what an earlier run may have left, so the read that follows really starts from an
    // empty slot.
    EXPECT_TRUE(remove(keychain, "Vault.test", "token"));  // nothing there is fine
    EXPECT_EQ(read(keychain, "Vault.test", "token"), std::nullopt);

    EXPECT_TRUE(add(keychain, "Vault.test", "token", "first"));
    EXPECT_EQ(read(keychain, "Vault.test", "token"), "first");
    // The same service and account again: the new secret must take the place of the old one
    // instead of failing as a duplicate.
    EXPECT_TRUE(add(keychain, "Vault.test", "token", "second"));
    EXPECT_EQ(read(keychain, "Vault.test", "token"), "second");

    EXPECT_TRUE(remove(keychain, "Vault.test", "token"));
    EXPECT_EQ(read(keychain, "Vault.test", "token"), std::nullopt);
}

TEST(SecretKeychain, ServiceAndAccountBothSelectTheItem) {
    SecretKeychain keychain;
    // Long and not plain ASCII: 4 + 300 + 1 bytes, then four Cyrillic letters of two UTF-8 bytes
    // each, 313 bytes that must come back unchanged.
    const std::string token = "tok-" + std::string(300, 'x') + "-ключ";
    ASSERT_TRUE(add(keychain, "Vault", "token", token));
    ASSERT_TRUE(add(keychain, "Vault.test", "token", "test"));
    ASSERT_TRUE(add(keychain, "Vault", "other", "other"));

    EXPECT_EQ(read(keychain, "Vault", "token"), token);
    EXPECT_EQ(read(keychain, "Vault.test", "token"), "test");
    EXPECT_EQ(read(keychain, "Vault", "other"), "other");
    // Names are compared with case, so "vault" must not find the items of "Vault".
    EXPECT_EQ(read(keychain, "vault", "token"), std::nullopt);

    ASSERT_TRUE(remove(keychain, "Vault", "token"));
    EXPECT_EQ(read(keychain, "Vault", "token"), std::nullopt);
    EXPECT_EQ(read(keychain, "Vault.test", "token"), "test");
    EXPECT_EQ(read(keychain, "Vault", "other"), "other");
}

// The threads share one keychain but each has its own account, so no thread can see or delete
// another's item.
TEST(SecretKeychain, UsableFromManyThreads) {
    SecretKeychain keychain;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            std::string account = "account" + std::to_string(i);
            // Each step adds 1 when it succeeds, so 4 threads with 3 steps give 12. The count is
            // atomic because all the threads add to it.
            good += add(keychain, "Vault.test", account, account + "-secret");
            good += read(keychain, "Vault.test", account) == account + "-secret";
            good += remove(keychain, "Vault.test", account);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good, 12);
}

TEST(NoSecretService, EveryCallFailsQuickly) {
    // The deadline is longer than `hang` on purpose: finishing within 10 s then shows that the
    // calls failed by themselves and were not just cut off at 20 s.
    SecretKeychain keychain(20s);
    auto start = Clock::now();
    EXPECT_EQ(read(keychain, "Vault.test", "token"), std::nullopt);
    EXPECT_FALSE(add(keychain, "Vault.test", "token", "t"));
    EXPECT_FALSE(remove(keychain, "Vault.test", "token"));
    EXPECT_LT(Clock::now() - start, hang);
}

TEST(NoSecretService, FrozenServiceGivesUpAtTheDeadline) {
    // A peer that owns the Secret Service name and never answers.
    GError* error = nullptr;
    GDBusConnection* frozen = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(frozen, nullptr) << error->message;
    GVariant* reply = g_dbus_connection_call_sync(
        frozen, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    g_variant_unref(reply);
    // GDBus answers calls to unknown objects with an error, which would make the keychain fail at
    // once. The filter sees messages before that happens and drops incoming calls, so the caller
    // is left waiting for its deadline.
    guint filter = g_dbus_connection_add_filter(
        frozen,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
            if (incoming &&
                g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                // A filter owns the message it is given: it either returns it to pass it on, or
                // releases it and returns null to drop it.
                g_object_unref(message);
                return nullptr;  // swallowed: no reply, ever
            }
            return message;
        },
        nullptr, nullptr);

    // No call waits for the service: all three are out before any answers.
    SecretKeychain patient(2s);
    auto start = Clock::now();
    std::promise<void> allFailed;
    std::atomic<int> failures{0};
    // Counts the failures and wakes the test on the third. Each increment yields a different
    // number, so the promise is set only once even if callbacks overlap.
    auto failed = [&] {
        if (++failures == 3) {
            allFailed.set_value();
        }
    };
    patient.read("Vault.test", "token", [&](std::optional<std::string> found) {
        EXPECT_EQ(found, std::nullopt);
        failed();
    });
    patient.add("Vault.test", "token", "t", [&](bool ok) {
        EXPECT_FALSE(ok);
        failed();
    });
    patient.remove("Vault.test", "token", [&](bool ok) {
        EXPECT_FALSE(ok);
        failed();
    });
    // Nothing can fail before the 2 s deadline, so a count still at 0 shows that none of the three
    // calls waited for its result.
    EXPECT_EQ(failures, 0);
    // The callbacks refer to local variables of this test, so it must not go on to its end before
    // all three have run.
    allFailed.get_future().wait();
    EXPECT_LT(Clock::now() - start, hang);

    // Here the calls go one after another, up to about 0.9 s a round at 300 ms each. The second
    // round checks that a keychain which has already timed out still gives up in time.
    SecretKeychain keychain(300ms);
    for (int round = 0; round < 2; ++round) {
        auto start = Clock::now();
        EXPECT_EQ(read(keychain, "Vault.test", "token"), std::nullopt);
        EXPECT_FALSE(add(keychain, "Vault.test", "token", "t"));
        EXPECT_FALSE(remove(keychain, "Vault.test", "token"));
        EXPECT_LT(Clock::now() - start, hang);
    }

    // Closing the connection also makes the bus release the Secret Service name, so the frozen
    // peer does not outlast the test.
    g_dbus_connection_remove_filter(frozen, filter);
    g_dbus_connection_close_sync(frozen, nullptr, nullptr);
    g_object_unref(frozen);
}
