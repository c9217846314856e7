// Backups, imports of other programs' files and the export of the codes.

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "health/password_age.h"
#include "platform/atomic_file.h"
#include "platform/whole_file.h"
#include "transfer/backup.h"
#include "transfer/code_images.h"
#include "transfer/code_links.h"
#include "transfer/read_incoming.h"
#include "vault/secret_text.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

// Works in two steps. The outer function derives the key from the password without the vault; the
// Apply it returns gets the vault, seals it with that key and writes the file. No items change, so
// the success callback is empty, with no notice and no sync.
void Engine::backup(std::filesystem::path file, std::string password, Done done) {
    if (vault_->locked()) {
        services_.queue.post(
            alive_.bind([done](Engine&) { done(VaultError(Message::vaultLocked)); }));
        return;
    }
    // The lambdas share one SecretText, so copying them copies a pointer and not the password.
    auto secret = std::make_shared<const SecretText>(std::move(password));
    runDerived(
        [secret, file](const std::optional<Meta>&) -> Apply {
            auto key =
                std::make_shared<std::pair<Meta, SecureBytes>>(transfer::backupKey(secret->view()));
            return [key, file](Vault& vault) {
                const std::string text = transfer::sealBackup(vault, *key);
                // Only the write is inside the try: an error from sealing keeps its own message
                // instead of showing as an unwritable file.
                try {
                    platform::writeFileAtomically(file, text, 0600);
                } catch (const std::exception&) {
                    throw VaultError(Message::fileUnwritable);
                }
                return true;
            };
        },
        [](Engine&) {}, std::move(done));
}

void Engine::restore(std::filesystem::path file, std::string password, Restored done) {
    auto secret = std::make_shared<const SecretText>(std::move(password));
    // Shared by the Apply, which fills it in, and the final callback, which reads it. On an error
    // the callback passes an empty MergeCount instead, whatever was counted.
    auto count = std::make_shared<MergeCount>();
    runDerived(
        [secret, file, count](const std::optional<Meta>&) -> Apply {
            // The file is read and opened before the vault is involved, so an unreadable file or a
            // failed openBackup throws without any item merged.
            std::optional<std::string> content = platform::readWholeFile(file);
            if (!content) {
                throw VaultError(Message::fileUnreadable);
            }
            auto items = std::make_shared<std::vector<RecoveredItem>>(
                transfer::openBackup(*content, secret->view()));
            return [items, count](Vault& vault) {
                *count = vault.mergeItems(*items);
                return true;
            };
        },
        [](Engine& engine) {
            engine.notifySoon();
            engine.scheduleSync();
        },
        [done, count](const std::optional<VaultError>& error) {
            done(error, error ? MergeCount{} : *count);
        });
}

// Leaves the vault alone: it only parses the files, with the engine's QR reader for codes in
// images. importFiles starts from the same reading.
transfer::Incoming Engine::readIncoming(const std::vector<transfer::IncomingFile>& files) const {
    return transfer::readIncoming(files, services_.qrReader);
}

transfer::Incoming Engine::importFiles(const std::vector<transfer::IncomingFile>& files) {
    transfer::Incoming incoming = readIncoming(files);
    // A login keeps when its password last changed where the file said so
    // (not later than now), else it changed now.
    for (nlohmann::json& item : incoming.items) {
        health::stampPasswordChange(item, nullptr, std::nullopt, Vault::now());
    }
    try {
        // A failure still gives notice, so that the app shows whatever the vault now holds, and
        // the bare throw passes on the original error. The sync is scheduled only after a full
        // import.
        vault_->importItems(incoming.items);
    } catch (...) {
        notifySoon();
        throw;
    }
    notifySoon();
    scheduleSync();
    return incoming;
}

// Answers at once, so a locked vault is thrown to the caller here, where backup hands the same
// error to its callback. exportCodeImages follows the same rule.
std::string Engine::exportCodes() const {
    if (vault_->locked()) {
        throw VaultError(Message::vaultLocked);
    }
    return transfer::codeLinks(vault_->list());
}

std::vector<transfer::CodeImage> Engine::exportCodeImages() const {
    if (vault_->locked()) {
        throw VaultError(Message::vaultLocked);
    }
    return transfer::codeImages(vault_->list());
}
