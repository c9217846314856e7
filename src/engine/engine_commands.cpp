// Vault commands with their follow-up steps, the clipboard, QR images, and
// the slow vault operations run through the worker.

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/serial.h"
#include "engine/worker.h"
#include "format/json_fields.h"
#include "format/vault_item.h"
#include "health/health_check.h"
#include "health/password_age.h"
#include "platform/qr_reader.h"
#include "vault/secret_text.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace {

// Keeps when the login's password last changed apart from its other edits.
void stampPasswordChange(const Vault& vault, nlohmann::json& item) {
    const PlainItem* previous = nullptr;
    std::optional<int64_t> previousUpdated;
    std::string id = format::textField(item, format::item::idKey);
    if (auto found = vault.plain().find(id); !id.empty() && found != vault.plain().end()) {
        previous = &found->second;
        for (const Entry& entry : vault.stored().entries) {
            if (entry.id == id) {
                previousUpdated = entry.updated;
                break;
            }
        }
    }
    health::stampPasswordChange(item, previous, previousUpdated, Vault::now());
}

}  // namespace

template <typename Command>
auto Engine::publishingFailures(Command&& command) {
    try {
        return command();
    } catch (...) {
        notifySoon();
        throw;
    }
}

void Engine::create(std::string_view password, bool replaceAccount) {
    publishingFailures([&] {
        if (signedIn() && !vault_->exists() && !accountEmpty_ && !replaceAccount) {
            throw VaultError(Message::accountVaultFirst);
        }
        vault_->create(password);
    });
    health_->rememberMaster(password);
    touch();
    notifySoon();
    scheduleSync();
}

std::string Engine::save(nlohmann::json item) {
    stampPasswordChange(*vault_, item);
    auto id = publishingFailures([&] { return vault_->save(std::move(item)); });
    touch();
    notifySoon();
    scheduleSync();
    return id;
}

void Engine::deleteItem(std::string_view id) {
    publishingFailures([&] { vault_->deleteItem(id); });
    touch();
    notifySoon();
    scheduleSync();
}

int64_t Engine::importCSV(std::string_view text) {
    auto count = publishingFailures([&] { return vault_->importCSV(text); });
    notifySoon();
    scheduleSync();
    return count;
}

void Engine::wipe() {
    publishingFailures([&] { vault_->clearLocal(); });
    // Whether the account has a vault is for the next sync to say, not for
    // one that was running before the wipe.
    accountEmpty_ = false;
    syncSawNoVault_ = false;
    forgetHealth();
    // The wipe leaves the vault locked: a sensitive copy goes with it.
    clipboard_.clearSensitive();
    notifySoon();
}

void Engine::copy(const std::string& text, bool sensitive) {
    clipboard_.copy(text, sensitive, settings_->clearSeconds());
    touch();
}

std::optional<std::string> Engine::qr(const std::filesystem::path& in) const {
    return services_.qrReader.readFile(in);
}

void Engine::unlock(std::string password, Done done) {
    auto secret = std::make_shared<const SecretText>(std::move(password));
    runDerived(
        [secret, health = health_](const std::optional<Meta>& header) -> Apply {
            auto result =
                std::make_shared<Vault::UnlockResult>(Vault::deriveUnlock(header, secret->view()));
            return [result, secret, health](Vault& vault) {
                bool applied = vault.applyUnlock(std::move(*result));
                if (applied) {
                    health->rememberMaster(secret->view());
                }
                return applied;
            };
        },
        [](Engine& engine) {
            engine.touch();
            engine.notifySoon();
            engine.sync();
        },
        std::move(done));
}

void Engine::changePassword(std::string oldPassword, std::string newPassword, Done done) {
    auto oldSecret = std::make_shared<const SecretText>(std::move(oldPassword));
    auto newSecret = std::make_shared<const SecretText>(std::move(newPassword));
    runDerived(
        [oldSecret, newSecret, health = health_](const std::optional<Meta>& header) -> Apply {
            auto change = std::make_shared<Vault::PasswordChange>(
                Vault::deriveChangePassword(header, oldSecret->view(), newSecret->view()));
            return [change, newSecret, health](Vault& vault) {
                bool applied = vault.applyChangePassword(std::move(*change));
                if (applied) {
                    health->rememberMaster(newSecret->view());
                }
                return applied;
            };
        },
        [](Engine& engine) {
            engine.notifySoon();
            engine.sync();
        },
        std::move(done));
}

void Engine::runDerived(Derive derive, std::function<void(Engine&)> after, Done done) {
    serial_->add([this, derive = std::move(derive), after = std::move(after),
                  done = std::move(done)](Serial::Finish finish) {
        deriveAndApply(derive, after, done, std::move(finish));
    });
}

// The slow half runs on the worker for a copy of the header; the fast half on
// the main thread. A header that changed in between (a sync took another one)
// means deriving again for the new header.
void Engine::deriveAndApply(Derive derive, std::function<void(Engine&)> after, Done done,
                            std::function<void()> finish) {
    auto apply = alive_.bind([derive, after, done, finish](Engine& engine, const Apply& apply,
                                                           std::optional<VaultError> failure) {
        if (!failure) {
            try {
                if (!apply(*engine.vault_)) {
                    engine.deriveAndApply(derive, after, done, finish);
                    return;
                }
            } catch (...) {
                // The fast half fails only after changing the vault (a
                // new password too short leaves it unlocked under the old
                // one): the page must see that state.
                failure = userFailure(std::current_exception());
                engine.notifySoon();
            }
        }
        if (!failure) {
            after(engine);
        }
        finish();
        done(failure);
    });
    services_.worker.run(
        [derive, apply = std::move(apply), queue = &services_.queue, header = vault_->header()] {
            Apply fastHalf;
            std::optional<VaultError> error;
            try {
                fastHalf = derive(header);
            } catch (...) {
                error = userFailure(std::current_exception());
            }
            queue->post([apply, fastHalf = std::move(fastHalf), error]() mutable {
                apply(fastHalf, error);
            });
        });
}

void Engine::favicon(std::string domain, std::function<void(std::optional<std::string>)> done) {
    icons_.lookup(std::move(domain), std::move(done));
}
