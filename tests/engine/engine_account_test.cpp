// The engine's hub account end to end against the scripted test hub.

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine_harness.h"
#include "format/hub_wire.h"
#include "icons/favicons.h"
#include "platform/settings_store.h"
#include "support/engine_test_access.h"
#include "support/test_hub.h"
#include "vault/crypto.h"
#include "vault/records.h"
#include "vault/vault.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The master password opens the vault on the device, while accountPassword below signs in to the
// hub. They differ, so a test that mixed up the two would fail.
constexpr const char* masterPassword = "correct horse";
// Already in the form sign-in reduces a typed name to, lower case without outer blanks, so tests
// can compare it directly with what was sent or stored.
constexpr const char* login = "me@example.org";
constexpr const char* accountPassword = "account password";

// Gives each test a running hub with one known account, next to the engine, queue, keychain and
// clipboard of the harness. No engine exists until a test calls make(), which leaves room to
// change hub.json, the environment or the keychain first. As a member, the hub is built after the
// harness base and destroyed before it.
class AccountTest : public ::testing::Test, public EngineHarness {
  protected:
    void SetUp() override {
        writeFile(resources() / "hub.json",
                  json{{"url", hub.url()}, {"fingerprint", hub.fingerprint()}}.dump());
        // The hub is given the key derived from login and password, not the password itself.
        // Sign-in has to derive the same key, and it depends on the login too, so a login
        // normalised differently would be refused.
        hub.addAccount(login, crypto::authKey(login, accountPassword), login);
    }

    // Runs a sign-in to its end and returns its failure, or nullopt on success. The arguments
    // choose the route: a code redeems it, an invite without a code registers, and neither of the
    // two is a plain login.
    std::optional<Message> signIn(const std::string& name, const std::string& password,
                                  std::optional<std::string> invite = std::nullopt,
                                  std::optional<std::string> code = std::nullopt) {
        return await([&](Engine::Done done) {
            engine->signIn(name, password, invite, code, std::move(done));
        });
    }
    // Signs in to a new engine with a fresh vault, and lets the first sync end.
    void signedInWithVault() {
        // The vault is made before signing in, so sign-in compares it with the account's header
        // and the first sync uploads it. In the other order create() could be refused until a sync
        // has shown the account to be empty. A fatal assertion in here leaves this helper, not the
        // calling test.
        make();
        engine->create(masterPassword);
        ASSERT_EQ(signIn(login, accountPassword), std::nullopt);
        ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
        ASSERT_EQ(engine->syncState(), SyncState::idle);
        // Drops the requests of the setup, so that counts such as syncRuns() start from zero in
        // the test.
        hub.clearReceived();
    }
    std::optional<std::string> storedToken() { return keychain.read("Vault.test", "token"); }
    // Searches from the newest request back, so after several sign-ins it gives the body of the
    // latest one sent to exactly this path. Without such a request the result is a JSON null.
    json lastBody(std::string_view path) {
        auto received = hub.received();
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (it->path == path) {
                return json::parse(it->body);
            }
        }
        return nullptr;
    }
    // Counts requests for the vault's items, not whole runs. One run can ask more than once, and
    // the header check during sign-in uses the same path. Compare it with zero or with a count
    // measured earlier rather than with a number of runs.
    size_t syncRuns() { return hub.receivedCount("GET", "/v1/sync/vault"); }
    // A request without the header gives an empty string, so a comparison with "Bearer ..." fails
    // plainly instead of reading past the end of the map.
    static std::string authorization(const testhub::Received& request) {
        auto header = request.headers.find("authorization");
        return header == request.headers.end() ? std::string() : header->second;
    }
    // Work on the worker that posts nothing back (the logout request).
    static bool eventually(const std::function<bool()>& done) {
        // Polls for about ten seconds at most, 1000 waits of 10 ms. The condition is asked once
        // more for the result, so it must be repeatable and free of side effects.
        for (int i = 0; i < 1000 && !done(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }
    // A header of another vault, as another device would have pushed it.
    Meta otherHeader(int64_t updated) {
        // The fixed salt keeps this from matching a vault made in the test. Callers vary just the
        // time: 1 where the mismatch alone matters, Vault::now() + 1000 where the header has to
        // count as newer than the device's own.
        return Meta{1, "b3RoZXIgc2FsdCAxMjM0NQ==", 600000, "v1.AAAA", updated};
    }

    testhub::TestHub hub;
};

TEST_F(AccountTest, SignInStoresTheTokenAndEmailThenSyncs) {
    make();
    engine->create(masterPassword);
    EXPECT_EQ(signIn(" \tMe@Example.ORG \t", accountPassword), std::nullopt);
    const auto sent = wire::decodeLoginRequest(lastBody(wire::loginRoute));
    EXPECT_EQ(sent.login, login);
    EXPECT_EQ(sent.device, "test-box");
    EXPECT_TRUE(engine->signedIn());
    EXPECT_TRUE(storedToken());
    EXPECT_EQ(engine->snapshot()["email"], login);

    // The first sync has already begun when sign-in reports success, so this has to be checked
    // before waiting for it to end.
    EXPECT_EQ(engine->syncState(), SyncState::syncing);
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_EQ(engine->syncState(), SyncState::idle);
    EXPECT_EQ(EngineTestAccess::lastSync(*engine), queue.nowSeconds());
    // The engine keeps the time in seconds and the snapshot reports milliseconds, hence the factor
    // of 1000.
    EXPECT_EQ(engine->snapshot()["sync"]["last"], queue.nowSeconds() * 1000);

    // The sign-in survives a restart, before any sync has run.
    engine.reset();
    // The new engine takes the session from the stored token. The time of the last sync is not
    // carried over, so it reads 0 although the engine before it had synced.
    make();
    auto snapshot = engine->snapshot();
    EXPECT_TRUE(snapshot["signedIn"]);
    EXPECT_EQ(snapshot["sync"],
              json::parse(R"({"state": "idle", "error": "", "last": 0.0, "failed": 0.0})"));
}

TEST_F(AccountTest, ARestoredTokenNeedsAHubConfiguration) {
    // SetUp has already written the file, so it must go before make() reads the configuration. The
    // token below is a genuine one from the hub, which leaves the lacking configuration as the
    // sole reason for being signed out.
    std::filesystem::remove(resources() / "hub.json");
    keychain.add("Vault.test", "token", hub.issueToken(login));
    make();
    EXPECT_FALSE(engine->snapshot()["signedIn"]);
    EXPECT_FALSE(engine->snapshot()["hubReady"]);
    EXPECT_EQ(engine->syncState(), SyncState::off);
    EXPECT_EQ(signIn(login, accountPassword), Message::hubNotConfigured);
}

TEST_F(AccountTest, ARestoredTokenIsReadAsUtf8) {
    // The byte 0xFF cannot occur in UTF-8. It is sent as the replacement character U+FFFD, whose
    // encoding is EF BF BD. The hub never issued this token, so the test looks at the header it
    // received and not at the outcome of the sync.
    keychain.add("Vault.test", "token", "tok\xff");
    make();
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    ASSERT_FALSE(hub.received().empty());
    EXPECT_EQ(hub.received().front().headers["authorization"], "Bearer tok\xEF\xBF\xBD");
}

TEST_F(AccountTest, WipeKeepsTheSignInAndSchedulesNoSync) {
    signedInWithVault();
    // Lets notifications left from the setup fire first, so that the count of pending tasks below
    // holds what wipe() itself adds.
    queue.advance(50ms);
    engine->wipe();
    EXPECT_TRUE(engine->signedIn());
    EXPECT_EQ(queue.pending(), 1u);  // the change notification only
    // Well past the two seconds after which a change would start a sync.
    queue.advance(10s);
    EXPECT_EQ(syncRuns(), 0u);
}

TEST_F(AccountTest, FailedSignInChangesNothing) {
    make();
    engine->create(masterPassword);
    EXPECT_EQ(signIn(login, "wrong"), Message::wrongLogin);
    // With an invite the same correct login and password go to registration, so the failure
    // concerns the invite and not the password.
    EXPECT_EQ(signIn(login, accountPassword, "no such invite"), Message::wrongInvite);

    // This device's vault is not the account's.
    hub.put(login, "vault", RemoteItem{"_meta", 0, 1, false, encodeMeta(otherHeader(1))});
    // The password is right this time. Sign-in is refused after the hub has accepted it, because
    // the account's header differs from the local vault's, and the token obtained on the way must
    // not be kept.
    EXPECT_EQ(signIn(login, accountPassword), Message::accountHasOtherVault);
    EXPECT_FALSE(engine->signedIn());
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(engine->snapshot()["email"], nullptr);
    EXPECT_EQ(engine->syncState(), SyncState::off);
    // One request over all three attempts: the first two fail before the header is asked for, the
    // third asks and is refused, and no sync follows.
    EXPECT_EQ(hub.receivedCount("GET", "/v1/sync/vault"), 1u);  // the header check only

    // The account holding this very vault is fine.
    hub.put(
        login, "vault",
        RemoteItem{"_meta", 0, 1, false, encodeMeta(*EngineTestAccess::vault(*engine).header())});
    EXPECT_EQ(signIn(login, accountPassword), std::nullopt);
}

TEST_F(AccountTest, WithoutALocalVaultTheHeaderIsNotChecked) {
    hub.put(login, "vault", RemoteItem{"_meta", 0, 1, false, encodeMeta(otherHeader(1))});
    make();
    // The same foreign header made sign-in fail in the test above. Here there is no local vault it
    // could conflict with.
    EXPECT_EQ(signIn(login, accountPassword), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    auto received = hub.received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].path, "/v1/auth/login");
    EXPECT_EQ(received[1].path, "/v1/sync/vault");  // the sync, started after sign-in
}

TEST_F(AccountTest, ACodeWinsOverInviteLoginAndPassword) {
    hub.addCode("A1B2C3", login);
    hub.addInvite("invite");
    make();
    // The other arguments would each lead elsewhere: the invite to registration, the name without
    // a password to a failed login. The code is trimmed to "A1B2C3" before it is sent, and the
    // email shown afterwards is the account's, not the typed name.
    EXPECT_EQ(signIn("someone else", "", "invite", "  A1B2C3\t"), std::nullopt);
    EXPECT_EQ(wire::decodeRedeemRequest(lastBody(wire::redeemRoute)).code, "A1B2C3");
    EXPECT_EQ(hub.receivedCount("POST", "/v1/auth/register"), 0u);
    EXPECT_EQ(hub.receivedCount("POST", "/v1/auth/login"), 0u);
    EXPECT_EQ(engine->snapshot()["email"], login);
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));

    // The invite is still unused, since the sign-in by code sent no registration. Without a code
    // it now decides the route, and the name is lowered for both the login and the key.
    EXPECT_EQ(signIn("New@Example.org", "their password", "invite"), std::nullopt);
    const auto body = wire::decodeRegisterRequest(lastBody(wire::registerRoute));
    EXPECT_EQ(body.login, "new@example.org");
    EXPECT_EQ(body.password, crypto::authKey("new@example.org", "their password"));
    EXPECT_EQ(body.invite, "invite");
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
}

TEST_F(AccountTest, ChangesCloseTogetherGiveOneSyncTwoSecondsAfterTheLast) {
    signedInWithVault();
    auto id = engine->save({{"t", "note"}, {"title", "a"}, {"text", "b"}});
    queue.advance(1s);
    engine->deleteItem(id);
    // The deletion at 1 s restarts the wait of two seconds that the save began at 0 s. At 2.999 s
    // nothing has started, and the next millisecond, at 3 s, starts the sync.
    queue.advance(1999ms);
    EXPECT_FALSE(engine->syncing());
    EXPECT_EQ(syncRuns(), 0u);
    queue.advance(1ms);
    EXPECT_TRUE(engine->syncing());
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    auto runs = syncRuns();
    EXPECT_GT(runs, 0u);
    // Neither the replaced timer of the save nor the sync's own work on the vault may start
    // another run.
    queue.advance(10s);
    EXPECT_EQ(syncRuns(), runs);
}

TEST_F(AccountTest, TheTickSyncsWhenTheLastSyncIsMoreThanAMinuteOld) {
    signedInWithVault();
    // Zero turns automatic locking off. Otherwise the minute that passes below could lock the
    // vault, and a locked vault's tick does not sync.
    engine->set("autolock", 0);
    // The limit is strict: a last sync exactly 60 s old is still recent enough, one 61 s old is
    // not.
    queue.advance(60s);
    EngineTestAccess::tick(*engine);
    EXPECT_FALSE(engine->syncing());
    queue.advance(1s);
    EngineTestAccess::tick(*engine);
    EXPECT_TRUE(engine->syncing());
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));

    // A tick that locks does not sync as well; a locked vault's tick does nothing.
    engine->set("autolock", 1);
    // Both are due now, as the vault has been idle past its limit and the last sync is 61 s old.
    // Locking wins.
    queue.advance(61s);
    EngineTestAccess::tick(*engine);
    EXPECT_TRUE(engine->locked());
    EXPECT_FALSE(engine->syncing());
    EngineTestAccess::tick(*engine);
    EXPECT_FALSE(engine->syncing());
}

TEST_F(AccountTest, ARestoredSignInSyncsAtTheFirstTick) {
    make();
    engine->create(masterPassword);
    engine.reset();
    // Added between the two engines, so the second finds a vault and a token on its start, as
    // after a restart of a signed-in device.
    keychain.add("Vault.test", "token", hub.issueToken(login));
    make();
    ASSERT_EQ(await([&](Engine::Done done) { engine->unlock(masterPassword, std::move(done)); }),
              std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));  // the sync after the unlock
    // Unlocking has just synced, so the tick has reason to sync again only after more than a
    // minute. The default autolock must be longer than this, or the tick would lock instead.
    queue.advance(61s);
    EngineTestAccess::tick(*engine);
    EXPECT_TRUE(engine->syncing());
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_EQ(engine->syncState(), SyncState::idle);
}

TEST_F(AccountTest, ASyncWhileSyncingIsDropped) {
    signedInWithVault();
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    // A run may ask for the vault more than once, so the cost of a single run is measured here and
    // compared below, where two calls must cost the same as one.
    auto oneRun = syncRuns();
    hub.clearReceived();
    // Slow replies keep the first run going when the second call comes. Without the delay it might
    // have ended, and the second call would rightly start a run of its own.
    hub.setDelay(200ms);
    engine->sync();
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_EQ(syncRuns(), oneRun);
}

TEST_F(AccountTest, ARejectedTokenSignsOut) {
    signedInWithVault();
    hub.revokeTokens();
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    // A refused token ends the session instead of counting as a failed sync: the state is "off",
    // not "error", and the message asks for a new sign-in.
    EXPECT_EQ(engine->syncState(), SyncState::off);
    EXPECT_EQ(engine->syncError(), messageText(Message::signInAgain));
    EXPECT_FALSE(engine->signedIn());
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(engine->snapshot()["email"], nullptr);
}

TEST_F(AccountTest, ASuccessfulSyncClearsTheLastError) {
    signedInWithVault();
    // The scripted reply is given once, so the second sync gets the hub's normal answer. The text
    // in the error reply is what the engine shows as its own error.
    hub.script("GET", "/v1/sync/vault", 500, wire::encodeErrorReply("Хаб на обслуживании").dump(),
               1);
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_EQ(engine->syncState(), SyncState::error);
    EXPECT_EQ(engine->snapshot()["sync"]["state"], "error");
    EXPECT_EQ(engine->snapshot()["sync"]["failed"], queue.nowSeconds() * 1000);  // when it failed
    EXPECT_EQ(engine->syncError(), "Хаб на обслуживании");

    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_EQ(engine->syncState(), SyncState::idle);
    EXPECT_EQ(engine->syncError(), "");
}

// A run that ends after its session ended leaves the status to the session
// that follows: signed out stays "off", whatever the run's outcome.
TEST_F(AccountTest, ASyncEndingAfterSignOutChangesNothing) {
    signedInWithVault();
    for (const bool rejected : {false, true}) {
        SCOPED_TRACE(rejected ? "token rejected" : "sync succeeds");
        // The first pass ends signed out, so the second needs a new session before it can start
        // another sync.
        if (!engine->signedIn()) {
            ASSERT_EQ(signIn(login, accountPassword), std::nullopt);
            ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
        }
        // The tokens are revoked before the sync starts, so its requests are refused. In a live
        // session that would leave the "sign in again" message, which must not appear after a
        // deliberate sign-out.
        if (rejected) {
            hub.revokeTokens();
        }
        const double lastSync = EngineTestAccess::lastSync(*engine);
        // Set after the sign-in, so that it slows the sync alone and keeps it running while
        // signOut() is called. It is taken back at the end of the pass for the next sign-in.
        hub.setDelay(200ms);
        engine->sync();
        engine->signOut();
        ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
        EXPECT_EQ(engine->syncState(), SyncState::off);
        EXPECT_EQ(engine->syncError(), "");
        EXPECT_EQ(EngineTestAccess::lastSync(*engine), lastSync);
        EXPECT_FALSE(engine->signedIn());
        hub.setDelay(0ms);
    }
}

TEST_F(AccountTest, ASyncEndingAfterANewSignInLeavesItToTheNewSession) {
    signedInWithVault();
    hub.setDelay(500ms);
    engine->sync();
    engine->signOut();  // the hub forgets the running sync's token
    ASSERT_EQ(signIn(login, accountPassword), std::nullopt);
    // Read after the new sign-in has replaced the old token, so it tells the requests of the two
    // sessions apart.
    const std::string newToken = storedToken().value();
    // The new session's first sync was dropped while the old one ran; it
    // runs once the old one ends.
    auto newSessionSynced = [&] {
        const auto received = hub.received();
        return std::any_of(received.begin(), received.end(), [&](const auto& request) {
            // Asking for "/v1/sync/vault" would not prove a sync, because the header check at
            // sign-in uses that path too. A request for "totp" with the new token can only come
            // from a run of the new session.
            return request.path == "/v1/sync/totp" &&
                   authorization(request) == "Bearer " + newToken;
        });
    };
    EXPECT_TRUE(waitFor([&] { return newSessionSynced() && !engine->syncing(); }));
    EXPECT_TRUE(engine->signedIn());
    EXPECT_EQ(engine->syncState(), SyncState::idle);
    EXPECT_EQ(engine->syncError(), "");
}

TEST_F(AccountTest, AnUnreachableHubLeavesTheUserSignedIn) {
    // The environment takes precedence over the hub.json written by SetUp. Nothing is expected to
    // listen on port 1, so the connection itself fails. That says nothing about the token, and so
    // the session stays.
    environment["VAULT_HUB_URL"] = "https://127.0.0.1:1";
    keychain.add("Vault.test", "token", "token");
    make();
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_EQ(engine->syncState(), SyncState::error);
    EXPECT_EQ(engine->syncError(), messageText(Message::noConnection));
    EXPECT_TRUE(engine->signedIn());
}

TEST_F(AccountTest, APasswordChangedElsewhereRelocksAndClearsTheClipboard) {
    signedInWithVault();
    engine->copy("secret", true);
    // The queue is not advanced after this save, so its delayed sync has not run and the note is
    // still unpushed when the foreign header arrives.
    engine->save({{"t", "note"}, {"title", "Unpushed"}});
    hub.put(login, "vault",
            RemoteItem{"_meta", 0, 0, false, encodeMeta(otherHeader(Vault::now() + 1000))});
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_TRUE(engine->locked());
    EXPECT_EQ(engine->heldCount(), 1) << "the unpushed note waits for the old password";
    // The note was encrypted for the old password, so it may not be uploaded beside the new
    // header.
    EXPECT_EQ(hub.receivedCount("POST", "/v1/sync/vault"), 0u);
    // The run itself succeeded, so the state is idle even though a message for the user is set.
    EXPECT_EQ(engine->syncState(), SyncState::idle);
    EXPECT_EQ(engine->syncError(), messageText(Message::masterPasswordChangedElsewhere));
    EXPECT_FALSE(clipboard.text());
}

// Held changes belong to the vault they were made in: after a wipe they
// must not be recovered into the next vault, nor uploaded to its account.
TEST_F(AccountTest, AWipeForgetsTheChangesHeldForAnOldPassword) {
    signedInWithVault();
    engine->save({{"t", "note"}, {"title", "Unpushed"}});
    hub.put(login, "vault",
            RemoteItem{"_meta", 0, 0, false, encodeMeta(otherHeader(Vault::now() + 1000))});
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    // Makes sure there is something to forget, or the checks after the wipe would hold for
    // nothing.
    ASSERT_EQ(engine->heldCount(), 1);

    // Signing out comes first: a signed-in device without a vault would have its create() below
    // refused in favour of the account's vault.
    engine->signOut();
    engine->wipe();
    EXPECT_EQ(engine->heldCount(), 0);
    engine->create("another password");
    // Starts at -1, so that the 0 expected later proves the callback ran and reported it.
    int64_t recovered = -1;
    EXPECT_EQ(await([&](Engine::Done done) {
                  engine->recoverHeld(masterPassword,
                                      [&recovered, done](const std::optional<VaultError>& error,
                                                         int64_t count, int64_t /*superseded*/) {
                                          recovered = count;
                                          done(error);
                                      });
              }),
              Message::nothingHeld);
    EXPECT_EQ(recovered, 0);
    EXPECT_TRUE(engine->items().empty());
    std::vector<std::string> left;
    for (const auto& file : std::filesystem::directory_iterator(support())) {
        left.push_back(file.path().filename().string());
    }
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string& name) {
        return name.find(".held-") != std::string::npos;
    }));
}

// The account's header as the hub holds it.
std::optional<Meta> hubHeader(const testhub::TestHub& hub) {
    // The header is one of the vault's records, found by its reserved id. The result is nullopt
    // when the hub holds none, so an absent header never equals a real one in the comparisons
    // below.
    for (const RemoteItem& record : hub.records(login, "vault")) {
        if (record.id == headerRecordId) {
            return decodeMeta(record.blob);
        }
    }
    return std::nullopt;
}

// Signed in without a vault, a device takes the account's vault: a vault
// made here instead would replace it, and every other device would be left
// with a key that opens nothing.
TEST_F(AccountTest, ASignedInDeviceWithoutAVaultTakesTheAccountsVault) {
    signedInWithVault();
    engine->save({{"t", "note"}, {"title", "Kept on the hub"}});
    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    // Taken before the wipe, to show at the end that the hub's header came through unchanged.
    const Meta accountHeader = hubHeader(hub).value();

    engine->wipe();
    EXPECT_FALSE(engine->snapshot()["accountEmpty"]);
    // The refusal has to come before anything is made, hence the check that there is still no
    // vault.
    EXPECT_EQ(failureOf([&] { engine->create("a new password"); }), Message::accountVaultFirst);
    EXPECT_FALSE(engine->hasVault());

    engine->sync();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_TRUE(engine->hasVault());
    // The sync brings the header and the encrypted items but no key, so the vault arrives locked
    // and needs the master password it was first made with.
    EXPECT_TRUE(engine->locked());
    EXPECT_FALSE(engine->snapshot()["accountEmpty"]);
    EXPECT_EQ(await([&](Engine::Done done) { engine->unlock(masterPassword, std::move(done)); }),
              std::nullopt);
    ASSERT_EQ(engine->items().size(), 1u);
    EXPECT_EQ(hubHeader(hub), accountHeader);
}

TEST_F(AccountTest, AVaultIsMadeForAnAccountOnlyOnceTheAccountIsKnownToHaveNone) {
    make();
    ASSERT_EQ(signIn(login, accountPassword), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    // The sync after sign-in found no vault on the hub. That finding is what allows create() here
    // without an explicit request to replace, and it is dropped once a local vault exists.
    EXPECT_TRUE(engine->snapshot()["accountEmpty"]);
    engine->create(masterPassword);
    EXPECT_FALSE(engine->snapshot()["accountEmpty"]);
    queue.advance(2s);
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_EQ(hubHeader(hub), EngineTestAccess::vault(*engine).header());
}

// A sync that was running when the vault was wiped says nothing of whether
// the account has a vault.
TEST_F(AccountTest, ASyncRunningAcrossAWipeDoesNotMakeTheAccountLookEmpty) {
    signedInWithVault();
    engine->sync();
    // The header is settled and the items are asked for: the wipe comes
    // before they are merged, so the run ends without a vault.
    ASSERT_TRUE(waitFor([&] { return syncRuns() >= 2; }));
    engine->wipe();
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    ASSERT_FALSE(engine->hasVault());
    // False covers "not known" as well as "has a vault". Either way create() refuses unless asked
    // to replace.
    EXPECT_FALSE(engine->snapshot()["accountEmpty"]);
    EXPECT_EQ(failureOf([&] { engine->create("a new password"); }), Message::accountVaultFirst);
}

// Replacing the account's vault is a choice a person makes, after a warning.
TEST_F(AccountTest, ReplacingTheAccountsVaultTakesAnExplicitRequest) {
    signedInWithVault();
    engine->wipe();
    // The second argument is the explicit request. Without it the same call fails with
    // accountVaultFirst, as in the tests above. The upload follows two seconds later, like that of
    // other changes.
    engine->create("a new password", true);
    queue.advance(2s);
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));
    EXPECT_EQ(hubHeader(hub), EngineTestAccess::vault(*engine).header());
}

TEST_F(AccountTest, AHubChosenInTheAppIsUsedAtOnceAndKept) {
    std::filesystem::remove(resources() / "hub.json");
    make();
    EXPECT_FALSE(engine->snapshot()["hubReady"]);

    std::optional<VaultError> failure;
    Engine::ProbedHub found;
    auto probe = [&](const std::string& typed) {
        return await([&](Engine::Done done) {
            // await() hands back the failure alone, so the probe's result is passed out through
            // found. done is copied into the callback, which may run after the lambda around it
            // has returned.
            engine->probeHub(typed, [&, done](const std::optional<VaultError>& error,
                                              const Engine::ProbedHub& result) {
                found = result;
                done(error);
            });
        });
    };
    EXPECT_EQ(probe("http://hub.example.org"), Message::hubAddressInvalid);
    EXPECT_EQ(probe("   "), Message::hubAddressInvalid);
    // An address without a scheme is accepted: this one gets as far as a connection attempt,
    // unlike the two before it.
    EXPECT_EQ(probe("127.0.0.1:1"), Message::noConnection);
    // Outer blanks and the closing slash are removed, so the reported address equals hub.url()
    // exactly.
    ASSERT_EQ(probe(" " + hub.url() + "/ "), std::nullopt);
    EXPECT_EQ(found.url, hub.url());
    EXPECT_EQ(found.fingerprint, hub.fingerprint());
    EXPECT_FALSE(found.trusted) << "the test hub's certificate is not one the system trusts";

    EXPECT_EQ(failureOf([&] { engine->chooseHub(found.url, "ab:cd"); }),
              Message::hubFingerprintInvalid);
    engine->chooseHub(found.url, found.fingerprint);
    auto shown = engine->snapshot();
    EXPECT_TRUE(shown["hubReady"]);
    EXPECT_EQ(shown["hub"],
              json({{"url", hub.url()}, {"fingerprint", hub.fingerprint()}, {"fixed", false}}));
    EXPECT_EQ(signIn(login, accountPassword), std::nullopt) << "no restart needed";
    EXPECT_EQ(failureOf([&] { engine->forgetHub(); }), Message::signOutFirst);

    engine->signOut();
    engine.reset();
    make();
    EXPECT_TRUE(engine->snapshot()["hubReady"]);
    EXPECT_EQ(engine->snapshot()["hub"],
              json({{"url", hub.url()}, {"fingerprint", hub.fingerprint()}, {"fixed", false}}));

    // Forgotten, the hub stays forgotten, whatever the installation brings.
    writeFile(resources() / "hub.json",
              json{{"url", hub.url()}, {"fingerprint", hub.fingerprint()}}.dump());
    // The installation's hub.json is back by now, and a new engine would normally use it. The
    // choice to have no hub must therefore be stored itself, not just the chosen address deleted.
    engine->forgetHub();
    EXPECT_FALSE(engine->snapshot()["hubReady"]);
    engine.reset();
    make();
    EXPECT_FALSE(engine->snapshot()["hubReady"]);
}

TEST_F(AccountTest, TheEnvironmentsHubCannotBeChangedInTheApp) {
    environment["VAULT_HUB_URL"] = hub.url();
    make();
    EXPECT_TRUE(engine->snapshot()["hub"]["fixed"]);
    EXPECT_EQ(failureOf([&] { engine->chooseHub("https://other.example.org", ""); }),
              Message::hubFixedByEnvironment);
    EXPECT_EQ(failureOf([&] { engine->forgetHub(); }), Message::hubFixedByEnvironment);
}

TEST_F(AccountTest, TheIconHookAsksTheHubOnlyWhileSignedIn) {
    hub.setIcon("example.org", "icon bytes");
    make();
    engine->start();
    // auto makes a copy of the hook, which lets the test call it after the engine is gone.
    auto hook = EngineTestAccess::favicons(*engine).viaHub();
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook("example.org"), std::nullopt);
    EXPECT_EQ(hub.receivedCount("GET", "/v1/icon/"), 0u);

    ASSERT_EQ(signIn(login, accountPassword), std::nullopt);
    EXPECT_EQ(hook("example.org"), "icon bytes");
    EXPECT_EQ(hook("missing.org"), std::nullopt);
    // The hub's icons have the limit of the sites' own.
    hub.setIcon("largest.org", std::string(favicons::iconLimit, 'x'));
    hub.setIcon("too-large.org", std::string(favicons::iconLimit + 1, 'x'));
    EXPECT_TRUE(hook("largest.org"));
    // A reply past the limit is no answer, like a busy hub: nothing to remember.
    EXPECT_THROW(hook("too-large.org"), std::runtime_error);
    ASSERT_TRUE(waitFor([&] { return !engine->syncing(); }));

    engine.reset();
    // The copied hook outlives its engine and must notice that instead of reaching into it. It
    // answers as if signed out.
    EXPECT_EQ(hook("example.org"), std::nullopt);
}

TEST_F(AccountTest, SignOutForgetsTheAccountAndTellsTheHub) {
    signedInWithVault();
    // Kept aside because signOut() deletes the stored token, while the logout request still has to
    // carry it.
    const std::string token = storedToken().value();
    engine->signOut();
    EXPECT_FALSE(engine->signedIn());
    EXPECT_EQ(engine->syncState(), SyncState::off);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_FALSE(engine->settings().store().contains("email"));
    // The local state is cleared at once, without waiting for the hub. The request follows on the
    // worker, hence the polling.
    EXPECT_TRUE(eventually([&] { return hub.receivedCount("POST", "/v1/logout") == 1; }));
    for (const auto& request : hub.received()) {
        if (request.path == "/v1/logout") {
            EXPECT_EQ(authorization(request), "Bearer " + token)
                << "the hub must know which session ends";
        }
    }
    EXPECT_FALSE(engine->locked());

    // Signed out, changes schedule nothing and a second sign-out still cleans up.
    queue.advance(50ms);
    auto waiting = queue.pending();
    engine->save({{"t", "note"}, {"title", "a"}, {"text", "b"}});
    // Signed in, the save would add a second task, the delayed sync.
    EXPECT_EQ(queue.pending(), waiting + 1);  // the change notification only
    // Puts a token and an email in place while the engine counts as signed out. signOut() must not
    // return early in that state, or they would stay behind.
    keychain.add("Vault.test", "token", "left over");
    EngineTestAccess::settings(*engine).setEmail("left@over");
    engine->signOut();
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_FALSE(engine->settings().store().contains("email"));
}

}  // namespace
