// Backups: a round trip through the file into another vault, the merge by id
// and change time, and every way a file can fail to open, none of which
// changes the vault.

#include "transfer/backup.h"

#include <gtest/gtest.h>

#include "format/base64.h"
#include "item_vault.h"
#include "vault/vault_error.h"

namespace {

using nlohmann::json;

const std::string backupPassword = "backup password";

// One backup key for the whole file: each derivation costs a fraction of a second.
const std::pair<Meta, SecureBytes>& backupKeyOnce() {
    static const auto key = transfer::backupKey(backupPassword);
    return key;
}

Message failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const VaultError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no VaultError";
    return Message::unexpected;
}

class BackupTest : public ItemVaultTest {
  protected:
    void SetUp() override {
        login = vault->save({{"t", "login"}, {"title", "Почта \"рабочая\""}, {"pass", "p\nq"}});
        code = vault->save({{"t", "totp"}, {"issuer", "Пример"}, {"secret", "JBSWY3DPEHPK3PXP"}});
        note = vault->save({{"t", "note"}, {"title", "Заметка"}, {"notes", "строка\tвторая"}});
        passkey = vault->save({{"t", "passkey"}, {"rpId", "example.org"}, {"extra", {1, 2}}});
        const std::string gone = vault->save({{"t", "login"}, {"title", "Удалённый"}});
        vault->deleteItem(gone);
    }

    std::string backupText() { return transfer::sealBackup(*vault, backupKeyOnce()); }

    // This device's vault wiped and made again under another password.
    void startOver() {
        vault->clearLocal();
        vault->create(otherPassword);
    }

    Vault reopenedWith(const std::string& password) const {
        Vault copy(file);
        copy.unlock(password);
        return copy;
    }

    const std::string otherPassword = "another master password";

    std::string login, code, note, passkey;
};

TEST_F(BackupTest, EveryItemComesBackWithItsIdTypeAndTimeIntoAnEmptyVault) {
    const std::string text = backupText();
    // The vault file format: the same reader takes it, with no tombstone and nothing to push.
    std::optional<Stored> stored = decodeStored(text);
    ASSERT_TRUE(stored && stored->meta);
    EXPECT_EQ(stored->entries.size(), 4u);
    for (const Entry& entry : stored->entries) {
        EXPECT_FALSE(entry.deleted || entry.dirty);
        EXPECT_EQ(entry.seq, 0);
    }

    startOver();
    const MergeCount count = vault->mergeItems(transfer::openBackup(text, backupPassword));
    EXPECT_EQ(count.added, 4);
    EXPECT_EQ(count.updated + count.skipped, 0);

    Vault again = reopenedWith(otherPassword);
    std::vector<json> restored;
    for (const ListedItem& item : again.list()) {
        restored.push_back(item.value());
    }
    ASSERT_EQ(restored.size(), 4u);
    EXPECT_EQ(restored[0]["id"], login);
    EXPECT_EQ(restored[0]["pass"], "p\nq");
    EXPECT_EQ(restored[1]["coll"], "totp");
    EXPECT_EQ(restored[2]["notes"], "строка\tвторая");
    EXPECT_EQ(restored[3]["extra"], json({1, 2}));
    for (const Entry& entry : again.stored().entries) {
        EXPECT_TRUE(entry.dirty) << "restored items sync";
        EXPECT_EQ(entry.updated, stored->entries[&entry - &again.stored().entries[0]].updated);
    }
}

TEST_F(BackupTest, TheLaterChangeOfEachItemWins) {
    auto items = transfer::openBackup(backupText(), backupPassword);
    startOver();
    // Changed here after the backup was made: kept. Deleted here after it: stays deleted.
    vault->save({{"id", login}, {"t", "login"}, {"title", "Новое имя"}});
    vault->save({{"id", note}, {"t", "note"}});
    vault->deleteItem(note);
    // Older here than in the backup: replaced. The passkey is missing here: added.
    vault->save({{"id", code}, {"t", "totp"}, {"issuer", "Старое"}});
    const int64_t later = Vault::now() + 60000;
    for (RecoveredItem& item : items) {
        if (item.id == code) {
            item.updated = later;
        }
    }

    const MergeCount count = vault->mergeItems(items);
    EXPECT_EQ(count.added, 1);
    EXPECT_EQ(count.updated, 1);
    EXPECT_EQ(count.skipped, 2);
    std::map<std::string, json> byId;
    const Vault again = reopenedWith(otherPassword);
    for (const ListedItem& item : again.list()) {
        byId[item.id()] = item.value();
    }
    EXPECT_EQ(byId.size(), 3u);
    EXPECT_EQ(byId[login]["title"], "Новое имя");
    EXPECT_FALSE(byId.contains(note));
    EXPECT_EQ(byId[code]["issuer"], "Пример");
    EXPECT_EQ(byId[code]["updated"], later);
    EXPECT_EQ(byId[passkey]["rpId"], "example.org");
}

TEST_F(BackupTest, AFileThatDoesNotOpenWholeIsRefusedAndChangesNothing) {
    const std::string text = backupText();
    Stored stored = *decodeStored(text);
    Stored altered = stored;
    // One bit of one sealed entry changed.
    std::string& blob = altered.entries[1].blob;
    auto bytes = *base64Decode(blob.substr(3));
    bytes[20] ^= 1;
    blob = "v1." + base64Encode(bytes);
    Stored unsealed = stored;
    unsealed.entries[0].blob = "not sealed";
    Stored headless = stored;
    headless.meta.reset();

    const std::vector<std::pair<std::string, Message>> cases = {
        {text, Message::backupWrongPassword},  // opened with the wrong password below
        {text.substr(0, text.size() / 2), Message::backupDamaged},
        {"", Message::backupDamaged},
        {"{\"formats\":[]}", Message::backupDamaged},
        {encodeStored(altered), Message::backupDamaged},
        {encodeStored(unsealed), Message::backupDamaged},
        {encodeStored(headless), Message::backupDamaged},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string password = i == 0 ? "wrong password!" : backupPassword;
        EXPECT_EQ(failureOf([&] { transfer::openBackup(cases[i].first, password); }),
                  cases[i].second)
            << i;
    }
}

TEST_F(BackupTest, NeedsAnUnlockedVaultAndALongEnoughPassword) {
    EXPECT_EQ(failureOf([] { transfer::backupKey("short"); }), Message::backupPasswordTooShort);
    auto items = transfer::openBackup(backupText(), backupPassword);
    vault->lock();
    EXPECT_EQ(failureOf([&] { backupText(); }), Message::vaultLocked);
    EXPECT_EQ(failureOf([&] { vault->mergeItems(items); }), Message::vaultLocked);
}

TEST_F(BackupTest, AMergeWhoseWriteFailsKeepsNothing) {
    auto items = transfer::openBackup(backupText(), backupPassword);
    startOver();
    const Stored before = vault->stored();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // the write cannot replace a folder
    EXPECT_EQ(failureOf([&] { vault->mergeItems(items); }), Message::writeFailed);
    EXPECT_EQ(vault->stored(), before);
    EXPECT_TRUE(vault->list().empty());
}

}  // namespace
