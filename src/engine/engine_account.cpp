// The hub account: the stored token, sign-in, sign-out and when to sync.

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/keychain_calls.h"
#include "engine/worker.h"
#include "format/hub_wire.h"
#include "format/unicode.h"
#include "sync/hub_client.h"
#include "sync/vault_sync.h"
#include "vault/records.h"
#include "vault/secret_text.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace {

// Leading and trailing spaces and tabs; line breaks stay.
std::string trimmed(const std::string& text) {
    // For " ab\t" the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    // Blank text has to leave early, because npos as a start position makes substr throw.
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void Engine::store(const std::optional<std::string>& token) {
    tokenStored_ = true;
    keychainCalls_->store(service_, "token", token);
}

// Gathers a burst of edits into one sync: each call drops the pending run and waits two seconds
// afresh. Saves at 0 s and 1 s lead to a single sync at 3 s.
void Engine::scheduleSync() {
    if (!signedIn()) {
        return;
    }
    services_.queue.cancel(pendingSync_);
    pendingSync_ =
        services_.queue.postAfter(std::chrono::seconds(2), alive_.bind([](Engine& engine) {
            // The run has fired, so its id is cleared; a later scheduleSync must not cancel by an
            // id that is already spent.
            engine.pendingSync_ = 0;
            engine.sync();
        }));
}

// One run at a time. A call made while another run is under way is dropped, not queued; finishSync
// makes up for it only when the client has changed.
void Engine::sync() {
    auto client = hub();
    if (!client || syncing_) {
        return;
    }
    syncing_ = true;
    // Noted before the run, since the run itself may bring a vault down. finishSync needs both
    // this and the state afterwards to call the account empty.
    syncSawNoVault_ = !vault_->exists();
    sync_.state = SyncState::syncing;
    notifySoon();

    auto finish = alive_.bind(
        [](Engine& engine, const std::shared_ptr<HubClient>& client, bool relocked,
           const std::optional<VaultError>& error) { engine.finishSync(client, relocked, error); });
    // The vault is touched only on the main thread, through onOwner.
    services_.worker.run([finish = std::move(finish), queue = &services_.queue, client,
                          vault = vault_.get(), onOwner = ownerRunner()] {
        bool relocked = false;
        std::optional<VaultError> error;
        try {
            relocked = syncVault(*vault, *client, onOwner).relocked;
        } catch (...) {
            // Failures become a value so that finish is posted either way; without it syncing_
            // would stay true and block later syncs.
            error = userFailure(std::current_exception());
        }
        queue->post(
            [finish, client, relocked, error]() mutable { finish(client, relocked, error); });
    });
}

void Engine::finishSync(const std::shared_ptr<HubClient>& client, bool relocked,
                        const std::optional<VaultError>& error) {
    // Must come before the client check: the sync() call below returns at once while this is still
    // true.
    syncing_ = false;
    if (relocked) {
        // The vault is locked, whoever is signed in now.
        clipboard_.clearSensitive();
        forgetHealth();
    }
    // Compares the client object, not the account. signIn makes a new HubClient each time, so
    // signing in again to the same account also counts as a new session.
    if (hub() != client) {
        // The user signed out, or in again, while this run was under way: its
        // outcome belongs to a session that has ended. A new session's first
        // sync was dropped while this one ran, so it starts now.
        if (hub()) {
            sync();
        } else {
            notifySoon();
        }
        return;
    }
    if (!error) {
        accountEmpty_ = syncSawNoVault_ && !vault_->exists();
        sync_.state = SyncState::idle;
        sync_.error.clear();
        sync_.reason.reset();
        // tick() measures its 60 seconds from this time. A failed run leaves it alone, so a
        // failure does not push the next periodic sync back.
        sync_.last = services_.queue.nowSeconds();
        // A relock is a successful run that still has something to tell: the state stays idle
        // while reason and error are filled in.
        if (relocked) {
            sync_.reason = VaultError(Message::masterPasswordChangedElsewhere);
            sync_.error = sync_.reason->message();
        }
    } else {
        sync_.state = SyncState::error;
        sync_.error = error->message();
        sync_.reason = error;
        sync_.failed = services_.queue.nowSeconds();
        // signOut turns the state to off but leaves error and reason, so the cause stays available
        // after the session is gone.
        if (error->code() == Message::signInAgain) {
            signOut();
        }
    }
    notifySoon();
}

// A code takes precedence over an invite, and an invite over a plain login. The engine's own state
// changes only in the finish step on the main thread, so a failed attempt leaves the current
// session as it was.
void Engine::signIn(std::string login, std::string password, std::optional<std::string> invite,
                    std::optional<std::string> code, Done done) {
    auto secret = std::make_shared<SecretText>(std::move(password));
    if (!hubConfig_) {
        services_.queue.post(
            alive_.bind([done](Engine&) { done(VaultError(Message::hubNotConfigured)); }));
        return;
    }
    auto client = std::make_shared<HubClient>(hubConfig_->url, hubConfig_->fingerprint);
    auto finish = alive_.bind([client, done](Engine& engine, const HubClient::Account& account,
                                             const std::optional<VaultError>& error) {
        if (!error) {
            engine.store(account.token);
            engine.settings_->setEmail(account.email);
            // Has to precede sync(), which takes its client from hub(). If an older session's run
            // is still going, that sync() is dropped and finishSync starts it once the old run
            // ends.
            engine.setHub(client);
            engine.accountEmpty_ = false;
            engine.sync_.state = SyncState::idle;
            engine.notifySoon();
            engine.sync();
        }
        done(error);
    });
    services_.worker.run([finish = std::move(finish), queue = &services_.queue, client, secret,
                          device = services_.deviceName, login = trimmed(login),
                          invite = std::move(invite), code = std::move(code), vault = vault_.get(),
                          onOwner = ownerRunner()]() mutable {
        HubClient::Account account;
        std::optional<VaultError> error;
        try {
            if (code) {
                account = client->redeem(trimmed(*code), device);
            } else if (invite) {
                account = client->registerAccount(unicode::lowercase(login), secret->text(),
                                                  *invite, device);
            } else {
                account = client->login(unicode::lowercase(login), secret->text(), device);
            }
            // The client needs the token before remoteHeader below asks the hub for this account's
            // vault.
            client->setToken(account.token);
            client->setAccount(account.email);

            std::optional<std::string> localSalt;
            // The lambda writes to a local by reference and the result is read straight after, so
            // onOwner must not return before the lambda has run.
            onOwner([&localSalt, vault] {
                if (vault->header()) {
                    localSalt = vault->header()->salt;
                }
            });
            if (localSalt) {
                const auto remote = remoteHeader(*client);
                // The salt tells vaults apart. With no vault on either side there is nothing to
                // clash and sign-in goes on; two different salts refuse it before the token is
                // stored.
                if (remote && remote->salt != *localSalt) {
                    throw VaultError(Message::accountHasOtherVault);
                }
            }
        } catch (...) {
            error = userFailure(std::current_exception());
        }
        queue->post([finish, account, error]() mutable { finish(account, error); });
    });
}

void Engine::signOut() {
    if (auto client = hub()) {
        // The lambda holds its own reference to the client, which keeps it alive after
        // setHub(nullptr). A failed logout call is swallowed, so signing out here also works
        // offline.
        services_.worker.run([client] {
            try {
                client->call("POST", std::string(wire::logoutRoute));
            } catch (...) {
            }
        });
    }
    store(std::nullopt);
    settings_->forgetEmail();
    setHub(nullptr);
    accountEmpty_ = false;
    sync_.state = SyncState::off;
    notifySoon();
}
