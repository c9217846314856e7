/*
 * Runs the engine's asynchronous work as blocking calls for one command. The constructor builds
 * the engine and waits for its keychain calls; `unlock` and `wait` then start an operation and
 * turn the main loop until its callback arrives, and the destructor settles what still runs.
 * Failures leave as `CliError` with words from `messageWords`.
 */
#include "cli/session.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/language.h"
#include "cli/message_words.h"
#include "cli/password_source.h"
#include "engine/linux_engine.h"
#include "format/vault_item.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

using nlohmann::json;

Session::Session(std::map<std::string, std::string> environment) {
    try {
        app_ = std::make_unique<LinuxEngine>(clipboard_, std::move(environment));
    } catch (const VaultError& error) {
        throw CliError(messageWords(error),
                       error.code() == Message::vaultInUse ? exitBusy : exitFailed);
    }
    // The stored sign-in decides what the subcommand may do.
    spin([this] { return !engine().keychainPending(); });
}

Session::~Session() {
    if (app_) {
        settle();
    }
}

Engine& Session::engine() {
    return app_->engine();
}

// `done` is tested before the first turn, so a condition that already holds returns at once. TRUE
// lets a turn sleep until the default main context has something to dispatch.
void Session::spin(const std::function<bool()>& done) {
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

void Session::wait(const std::function<void(Engine::Done)>& start) {
    bool finished = false;
    std::optional<VaultError> failure;
    // Capturing locals by reference works because `spin` holds this frame until the callback has
    // run.
    start([&](const std::optional<VaultError>& error) {
        failure = error;
        finished = true;
    });
    spin([&] { return finished; });
    if (failure) {
        throw CliError(messageWords(*failure));
    }
}

void Session::settle() {
    spin([this] { return !engine().syncing() && !engine().keychainPending(); });
}

void Session::unlock(PasswordSource& passwords) {
    SecretText password = passwords.ask(tr("Master password: "));
    wait([&](Engine::Done done) { engine().unlock(password.text(), std::move(done)); });
}

json Session::find(const std::string& name) {
    std::vector<ListedItem> found;
    for (const ListedItem& item : engine().items()) {
        if (item.id() == name) {
            // An id match wins at once, even over titles already collected, so an id settles an
            // ambiguous name.
            return item.value();
        }
        // One test covers both fields, so an item whose title and issuer are equal is counted
        // once.
        if (item.field(format::item::titleKey) == name ||
            item.field(format::item::issuerKey) == name) {
            found.push_back(item);
        }
    }
    if (found.empty()) {
        throw CliError(fill(tr("no item is called \"{}\""), {name}), exitNotFound);
    }
    if (found.size() > 1) {
        throw CliError(fill(tr("{} items are called \"{}\": give the id (vault-cli list shows it)"),
                            {std::to_string(found.size()), name}));
    }
    return found.front().value();
}
