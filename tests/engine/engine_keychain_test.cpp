// The engine's keychain calls run in the background, one at a time in the
// order asked, and nothing waits on them: a keychain that takes its time (a
// person at an unlock prompt, a frozen service) holds up only the keychain.

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "engine_harness.h"
#include "support/engine_test_access.h"
#include "vault/vault.h"

namespace {

// Keeps every call until the test answers it, from the stored items.
class HeldKeychain final : public platform::Keychain {
  public:
    void read(const std::string& service, const std::string& account, Found found) override {
        hold([=, this] { found(items.read(service, account)); });
    }
    void add(const std::string& service, const std::string& account, const std::string& secret,
             Done done) override {
        hold([=, this] { done(items.add(service, account, secret)); });
    }
    void remove(const std::string& service, const std::string& account, Done done) override {
        hold([=, this] { done(items.remove(service, account)); });
    }

    size_t waiting() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // Answers the oldest call; false when none is waiting.
    bool answerOne() {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (held_.empty()) {
                return false;
            }
            call = std::move(held_.front());
            held_.pop_front();
        }
        call();
        return true;
    }

    platform::MemoryKeychain items;

  private:
    void hold(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(call));
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> held_;
};

class EngineKeychainTest : public ::testing::Test, public EngineHarness {
  protected:
    EngineKeychainTest() {
        environment["VAULT_HUB_URL"] = "http://127.0.0.1:9";
        keychainOverride = &held;
    }

    // A new engine whose read of the stored sign-in is still out.
    void start() {
        engine = std::make_unique<Engine>(services());
        engine->changed = [this] { ++changes; };
    }
    // Answers the waiting call and applies its result.
    void answer() {
        ASSERT_TRUE(held.answerOne());
        queue.runPending();
    }

    HeldKeychain held;
};

}  // namespace

TEST_F(EngineKeychainTest, TheStoredSignInArrivesWhenTheKeychainAnswers) {
    held.items.add("Vault.test", "token", "stored token");
    start();
    EXPECT_TRUE(engine->keychainPending());
    EXPECT_FALSE(engine->signedIn());

    // Everything else goes on meanwhile.
    engine->create("correct horse");
    EXPECT_EQ(engine->snapshot()["items"].size(), 0u);
    engine->save({{"t", "note"}, {"text", "while the keychain waits"}});
    queue.advance(std::chrono::milliseconds(50));
    const int published = changes;

    answer();
    EXPECT_FALSE(engine->keychainPending());
    EXPECT_TRUE(engine->signedIn());
    EXPECT_EQ(engine->syncState(), SyncState::idle);
    queue.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(changes, published + 1);
}

TEST_F(EngineKeychainTest, CallsRunOneAtATimeInTheOrderAsked) {
    held.items.add("Vault.test", "token", "stored token");
    start();
    EngineTestAccess::store(*engine, "first");
    EngineTestAccess::store(*engine, std::nullopt);
    EngineTestAccess::store(*engine, "second");
    EXPECT_EQ(held.waiting(), 1u);

    // The read asked at start is out of date once a token was stored.
    answer();
    EXPECT_FALSE(engine->signedIn());
    // Each store is a removal, then an addition when there is a token.
    const std::optional<std::string> none;
    for (const auto& expected : {none, {"first"}, none, none, {"second"}}) {
        ASSERT_EQ(held.waiting(), 1u);
        answer();
        EXPECT_EQ(held.items.read("Vault.test", "token"), expected);
    }
    EXPECT_EQ(held.waiting(), 0u);
    EXPECT_FALSE(engine->keychainPending());
}
