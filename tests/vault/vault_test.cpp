/*
 * Drives a vault kept in one JSON file through creation, unlocking, password changes, clearing,
 * failed writes and start-up clean-up. Tests usually put a store on disk, build a Vault on that
 * path, act on it, then compare its memory, the file and what a second Vault reads back. Password
 * work comes in two halves: the static derive calls need just a header and passwords, so they can
 * run on worker threads, and the apply calls change one Vault and return false when the header the
 * result came from has been replaced. Failures are compared as Message values through failureOf,
 * which gives nullopt when nothing failed.
 */
#include "vault/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "failure_of.h"
#include "format/base64.h"
#include "item_values.h"
#include "sample_store.h"
#include "support/temp_folder.h"
#include "support/vault_steps.h"
#include "vault/crypto.h"
#include "vault/vault_error.h"

namespace {

namespace fs = std::filesystem;

constexpr Message tooShort = Message::masterPasswordTooShort;
constexpr Message wrongPassword = Message::wrongMasterPassword;
constexpr Message noVault = Message::noVault;
constexpr Message writeFailed = Message::writeFailed;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // regular file's 0100600 becomes 0600, so stray special bits would fail the comparison too.
    return info.st_mode & 07777;
}

// GoogleTest builds a new fixture for every test, so each one starts with its own folder and no
// vault file in it.
class VaultTest : public ::testing::Test {
  protected:
    TempFolder folder;
    // Must stay declared after folder, whose path it uses: members are initialised in declaration
    // order. The extra "support" level lets tests check the mode of a parent directory and put
    // something in its place.
    fs::path file = folder.path() / "support" / "vault.json";

    void writeSample() { writeStore(file, sampleStore()); }
    // A folder in the file's place: every write fails until it is removed.
    void blockWrites() {
        // The file has to go first, since a directory can't be created over it. The new directory
        // is empty, so a plain fs::remove(file) is enough to let writes through again.
        fs::remove(file);
        fs::create_directory(file);
    }
};

TEST_F(VaultTest, StartsAbsentWithoutAFileAndLockedWithOne) {
    Vault absent(file);
    EXPECT_FALSE(absent.exists());
    EXPECT_TRUE(absent.locked());
    // Locking a vault that was never created must not bring a file into being.
    absent.lock();
    EXPECT_FALSE(absent.exists());
    EXPECT_FALSE(fs::exists(file));

    writeSample();
    Vault present(file);
    EXPECT_TRUE(present.exists());
    // Entries and header are read at construction, but nothing is opened until a key arrives, so
    // the view is empty while stored() is already complete.
    EXPECT_TRUE(present.locked());
    EXPECT_TRUE(present.plain().empty());
    EXPECT_EQ(present.stored(), sampleStore());
}

TEST_F(VaultTest, CreateCountsUserPerceivedCharactersBeforeCheckingExistence) {
    Vault vault(file);
    // Three passwords of seven visible characters, each of which a cruder count would let through
    // or measure differently: seven emoji take 28 bytes, and seven "e" plus combining accent are
    // 14 code points in 21 bytes. Eight of the latter are accepted below, which places the limit
    // at eight.
    for (const char* password : {"1234567",
                                 "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
                                 "\U0001F600\U0001F600",
                                 "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"}) {
        EXPECT_EQ(failureOf([&] { vault.create(password); }), tooShort) << password;
    }
    EXPECT_FALSE(vault.exists());
    EXPECT_FALSE(fs::exists(file));

    vault.create("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301");
    EXPECT_TRUE(vault.exists());
    EXPECT_FALSE(vault.locked());
    EXPECT_TRUE(vault.plain().empty());

    const Meta& meta = *vault.header();
    EXPECT_EQ(meta.v, 1);
    EXPECT_EQ(meta.salt.size(), 24u);
    // 16 salt bytes fill five groups of three with one byte over, so padded Base64 needs six
    // groups of four, 24 characters.
    EXPECT_EQ(base64Decode(meta.salt)->size(), 16u);
    EXPECT_EQ(meta.iter, 600000);
    EXPECT_TRUE(meta.check.starts_with("v1."));
    EXPECT_NEAR(static_cast<double>(meta.updated), static_cast<double>(Vault::now()), 60000.0);

    std::string written = readFile(file);
    auto onDisk = decodeStored(written);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->meta, meta);
    EXPECT_TRUE(onDisk->entries.empty());
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);

    // The short password reports its length even though a vault now exists, which fixes the order
    // of the two checks. Only a password long enough gets as far as vaultExists.
    EXPECT_EQ(failureOf([&] { vault.create("short"); }), tooShort);
    EXPECT_EQ(failureOf([&] { vault.create("another long password"); }), Message::vaultExists);
    EXPECT_EQ(*vault.header(), meta);
    EXPECT_FALSE(vault.locked());
    EXPECT_EQ(readFile(file), written);

    // The vault was created with "e" plus a combining accent (24 bytes) and is opened here with
    // the single code point U+00E9 (16 bytes). Both spellings must lead to the same key, or a
    // password typed on another keyboard or system could fail.
    Vault reopened(file);
    EXPECT_EQ(
        failureOf([&] { reopened.unlock("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"); }),
        std::nullopt);
}

TEST_F(VaultTest, UnlockRebuildsTheViewFromEntriesThatOpen) {
    writeSample();
    Vault vault(file);
    EXPECT_EQ(failureOf([&] { vault.unlock("Correct horse"); }), wrongPassword);
    EXPECT_TRUE(vault.locked());

    vault.unlock(samplePassword);
    EXPECT_FALSE(vault.locked());
    const std::map<std::string, nlohmann::json> expected = {{"a", sampleLogin}, {"b", sampleTotp}};
    EXPECT_EQ(plainValues(vault), expected);

    vault.lock();
    EXPECT_TRUE(vault.locked());
    EXPECT_TRUE(vault.plain().empty());
    EXPECT_TRUE(vault.exists());

    vault.unlock(samplePassword);
    // A wrong password given to an open vault must not lock it or empty its view.
    EXPECT_EQ(failureOf([&] { vault.unlock("wrong password"); }), wrongPassword);
    EXPECT_FALSE(vault.locked());
    EXPECT_EQ(plainValues(vault), expected);
    // Entries that don't open are left out of the view but stay in the store, so a later write
    // does not lose them.
    EXPECT_EQ(vault.stored(), sampleStore());
}

TEST_F(VaultTest, UnlockRefusesHeadersItCannotUse) {
    const Meta& good = sampleHeader().meta;
    // Copies the good header and applies one change, so each case differs from a usable header in
    // a single field.
    auto with = [&](auto change) {
        std::optional<Meta> header = good;
        change(*header);
        return header;
    };
    // A header that can't yield a key at all gives noVault; one that yields a key which doesn't
    // open the check gives wrongPassword. The iteration counts sit one step outside the accepted
    // range of 100000 to 5000000. The last case seals the right text with the sample's own key but
    // under the label "x", so it is the label that makes it fail.
    struct Case {
        const char* name;
        std::optional<Meta> header;
        Message failure;
    } cases[] = {
        {"no header", std::nullopt, noVault},
        {"salt not Base64", with([](Meta& m) { m.salt = "not base64!"; }), noVault},
        {"iter too low", with([](Meta& m) { m.iter = 99999; }), noVault},
        {"iter too high", with([](Meta& m) { m.iter = 5000001; }), noVault},
        {"check not sealed text", with([](Meta& m) { m.check = "VAULT-OK"; }), wrongPassword},
        {"check of another key", with([](Meta& m) { m.check = sealText("VAULT-OK", "x"); }),
         wrongPassword},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { Vault::deriveUnlock(c.header, samplePassword); }), c.failure)
            << c.name;
    }

    // The bounds themselves are accepted: the lower one opens, the upper one
    // gets as far as checking the password.
    Meta lowest = good;
    lowest.iter = 100000;
    // The iteration count feeds the key, so changing it alone would make the check unreadable. The
    // check is sealed again with the key for 100000 rounds, under the label that unlocking
    // expects.
    SecureBytes key = crypto::key(samplePassword, *base64Decode(good.salt), 100000);
    lowest.check = crypto::seal(std::vector<uint8_t>{'V', 'A', 'U', 'L', 'T', '-', 'O', 'K'}, key,
                                "_meta|vault");
    EXPECT_EQ(Vault::deriveUnlock(lowest, samplePassword).key, key);
    Meta highest = good;
    highest.iter = 5000000;
    // The check still belongs to the sample's own count, so it can't open here. Getting
    // wrongPassword rather than noVault is what shows that 5000000 passed the range test.
    EXPECT_EQ(failureOf([&] { Vault::deriveUnlock(highest, samplePassword); }), wrongPassword);
}

// A header the vault cannot use still reads from the file: the vault exists,
// and only unlocking it fails.
TEST_F(VaultTest, AFileWithAnUnusableHeaderReadsButDoesNotUnlock) {
    for (const auto& [salt, iter] :
         std::vector<std::pair<std::string, int64_t>>{{"not base64!", 600000},
                                                      {sampleHeader().meta.salt, 99999},
                                                      {sampleHeader().meta.salt, 5000001}}) {
        SCOPED_TRACE(salt + " " + std::to_string(iter));
        // A copy, because sampleStore() is one shared object for the whole process.
        Stored store = sampleStore();
        store.meta->salt = salt;
        store.meta->iter = iter;
        writeStore(file, store);
        Vault vault(file);
        EXPECT_TRUE(vault.exists());
        // The odd salt or count must come back from the file unchanged, neither corrected nor
        // dropped.
        EXPECT_EQ(vault.stored(), store);
        EXPECT_EQ(failureOf([&] { vault.unlock(samplePassword); }), noVault);
        EXPECT_TRUE(vault.locked());
    }
}

TEST_F(VaultTest, ChangePasswordResealsWhatOpenedAndLeavesTheRest) {
    writeSample();
    std::string before = readFile(file);
    Vault vault(file);

    // The new password here is long enough, so the failure comes from the current one. In the next
    // step the current password is right and the new one too short: the vault ends up unlocked,
    // yet the file keeps its bytes.
    EXPECT_EQ(failureOf([&] { changeMasterPassword(vault, "wrong password", "new password"); }),
              wrongPassword);
    EXPECT_TRUE(vault.locked());
    EXPECT_EQ(failureOf([&] { changeMasterPassword(vault, samplePassword, "12345"); }), tooShort);
    EXPECT_FALSE(vault.locked());
    EXPECT_EQ(vault.plain().size(), 2u);
    EXPECT_EQ(readFile(file), before);

    int64_t start = Vault::now();
    changeMasterPassword(vault, samplePassword, "new password");
    const Stored& stored = vault.stored();
    const Stored& old = sampleStore();
    EXPECT_NE(stored.meta->salt, old.meta->salt);
    EXPECT_NE(stored.meta->check, old.meta->check);
    EXPECT_EQ(stored.meta->iter, 600000);
    EXPECT_GE(stored.meta->updated, start);
    ASSERT_EQ(stored.entries.size(), old.entries.size());
    // The first two entries are the ones that open. Their times go from 100 to 101 and from 101 to
    // 102, and "a", which starts with both flags false, must end up dirty. The sequence numbers 4
    // and 0 stay.
    for (size_t i = 0; i < 2; ++i) {
        const Entry& entry = stored.entries[i];
        EXPECT_NE(entry.blob, old.entries[i].blob);
        EXPECT_EQ(entry.updated, old.entries[i].updated + 1)
            << "sealed again, not changed: just after the copy it replaces";
        EXPECT_TRUE(entry.dirty);
        EXPECT_EQ(entry.seq, old.entries[i].seq);
        EXPECT_EQ(entry.coll, old.entries[i].coll);
    }
    // The new key can't be applied to text that never opened, so these entries keep their old
    // blob, time and flags exactly.
    for (size_t i = 2; i < old.entries.size(); ++i) {
        EXPECT_EQ(stored.entries[i], old.entries[i]) << old.entries[i].id;
    }
    EXPECT_EQ(stored.cursors, old.cursors);
    EXPECT_EQ(vault.plain().size(), 2u);

    Vault reopened(file);
    EXPECT_EQ(reopened.stored(), stored);
    // Reading the file afresh shows that the header and the blobs were replaced together: the old
    // password no longer passes the check, and the new one opens the same items.
    EXPECT_EQ(failureOf([&] { reopened.unlock(samplePassword); }), wrongPassword);
    reopened.unlock("new password");
    EXPECT_EQ(reopened.plain(), vault.plain());
}

TEST_F(VaultTest, ClearLocalLeavesAnEmptyStoreOnDisk) {
    writeSample();
    Vault vault(file);
    vault.unlock(samplePassword);
    vault.clearLocal();
    // Existence follows the header, not the file: the file is still there, but without "meta" the
    // vault counts as absent.
    EXPECT_FALSE(vault.exists());
    EXPECT_TRUE(vault.locked());
    EXPECT_TRUE(vault.plain().empty());
    std::string written = readFile(file);
    // No space anywhere means the JSON is written in compact form.
    EXPECT_EQ(written.find(' '), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(written),
              nlohmann::json::parse(R"({"cursors":{},"entries":[]})"));
}

// Every command that writes is all-or-nothing: a failed write leaves the
// vault in memory as it was, so the command can simply be tried again.
TEST_F(VaultTest, FailedWritesLeaveTheVaultAsItWas) {
    // A regular file where the folder should be: nothing can be written,
    // whatever the permissions.
    writeFile(folder.path() / "support", "in the way");
    Vault fresh(file);
    EXPECT_EQ(failureOf([&] { fresh.create("long enough"); }), writeFailed);
    EXPECT_FALSE(fresh.exists());
    EXPECT_TRUE(fresh.locked());
    fs::remove(folder.path() / "support");
    // The same object is used again once the obstacle is gone, so a failed create must not leave
    // it believing that a vault exists.
    fresh.create("long enough");
    EXPECT_EQ(Vault(file).header(), fresh.header());

    writeSample();
    Vault vault(file);
    // Derived once from the header alone, without a Vault. Each attempt below gets its own copy,
    // because applying may consume the result and it is needed twice: on a locked vault and on an
    // unlocked one.
    auto change = Vault::deriveChangePassword(sampleStore().meta, samplePassword, "new password");
    blockWrites();
    EXPECT_EQ(failureOf([&] { vault.applyChangePassword(Vault::PasswordChange(change)); }),
              writeFailed);
    EXPECT_TRUE(vault.locked());
    EXPECT_EQ(vault.stored(), sampleStore());

    // Handing over the known key skips the slow derivation. It is accepted because the header
    // equals the one the vault holds.
    ASSERT_TRUE(vault.applyUnlock({sampleHeader().meta, sampleHeader().key}));
    // A copy, so the later comparison is with the view as it was and not with the live one.
    const auto view = vault.plain();
    EXPECT_EQ(failureOf([&] { vault.applyChangePassword(Vault::PasswordChange(change)); }),
              writeFailed);
    EXPECT_EQ(failureOf([&] { vault.clearLocal(); }), writeFailed);
    EXPECT_FALSE(vault.locked());
    EXPECT_EQ(vault.plain(), view);
    EXPECT_EQ(vault.stored(), sampleStore());

    // The key is still the old one: what is saved now opens with it.
    fs::remove(file);
    // Had the failed change left its new key behind, this note would be sealed with it and would
    // not open below. With the old key the view holds "a", "b" and "z".
    vault.save({{"t", "note"}, {"id", "z"}});
    Vault reopened(file);
    ASSERT_TRUE(reopened.applyUnlock({sampleHeader().meta, sampleHeader().key}));
    EXPECT_EQ(reopened.plain().size(), 3u);
}

// A failure while opening the items (here the cipher refusing a key of the
// wrong size) keeps the key and the view the vault had.
TEST_F(VaultTest, UnlockThatFailsWhileOpeningItemsChangesNothing) {
    writeSample();
    Vault vault(file);
    // Five bytes, paired with the current header, so the result is not turned away as stale and
    // the failure comes while items are being opened.
    const SecureBytes notAKey(std::vector<uint8_t>(5, 1));
    EXPECT_THROW(vault.applyUnlock({sampleHeader().meta, notAKey}), std::invalid_argument);
    EXPECT_TRUE(vault.locked());
    EXPECT_TRUE(vault.plain().empty());

    ASSERT_TRUE(vault.applyUnlock({sampleHeader().meta, sampleHeader().key}));
    const auto view = vault.plain();
    EXPECT_THROW(vault.applyUnlock({sampleHeader().meta, notAKey}), std::invalid_argument);
    EXPECT_FALSE(vault.locked());
    EXPECT_EQ(vault.plain(), view);
    // Saving uses the key the vault still holds. Reading the note back with the sample key proves
    // that the bad key never took its place.
    vault.save({{"t", "note"}, {"id", "z"}});
    Vault reopened(file);
    ASSERT_TRUE(reopened.applyUnlock({sampleHeader().meta, sampleHeader().key}));
    EXPECT_EQ(reopened.plain().size(), 3u);
}

TEST_F(VaultTest, LeftoversOfKilledWritesAreRemovedAtStart) {
    writeSample();
    const fs::path dir = file.parent_path();
    // Only a leading dot, the vault's own file name and a suffix of exactly six letters or digits
    // mark a leftover, so the first two go. The others miss by one trait each: three characters,
    // seven characters, a hyphen, another file's name, no leading dot.
    for (const char* name :
         {".vault.json.a1B2c3", ".vault.json.ZZZZZZ", ".vault.json.abc", ".vault.json.abcdefg",
          ".vault.json.ab-def", ".other.json.abcdef", "vault.json.abcdef"}) {
        writeFile(dir / name, "a whole sealed copy");
    }
    // The suffix "folder" has six letters and fits the pattern, so this entry survives just
    // because it is a directory.
    fs::create_directory(dir / ".vault.json.folder");
    // The constructor does the removing; no other call is made before the folder is listed.
    Vault vault(file);
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(dir)) {
        left.insert(item.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"vault.json", ".vault.json.abc", ".vault.json.abcdefg",
                                           ".vault.json.ab-def", ".other.json.abcdef",
                                           "vault.json.abcdef", ".vault.json.folder"}));
    EXPECT_EQ(vault.stored(), sampleStore());
}

TEST_F(VaultTest, UnreadableFileIsKeptAsideBeforeTheFirstWrite) {
    writeFile(file, R"({"entries":[],"meta":null})");
    { Vault untouched(file); }
    // Opening a vault on a file it can't read must not move or rewrite it. Setting it aside waits
    // for a write.
    EXPECT_EQ(readFile(file), R"({"entries":[],"meta":null})");

    Vault vault(file);
    EXPECT_FALSE(vault.exists());
    int64_t start = Vault::now();
    vault.create("long enough");
    // A second write, to show that the copy is made once: by now the file is readable, and exactly
    // one kept copy is expected below.
    vault.persist();

    std::vector<fs::path> kept;
    for (const auto& item : fs::directory_iterator(file.parent_path())) {
        if (item.path().filename().string().starts_with("vault.json.unreadable-")) {
            kept.push_back(item.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), R"({"entries":[],"meta":null})");
    // "vault.json.unreadable-" is 22 characters long, so what follows is the number. It comes from
    // the same clock as Vault::now(), since it is compared with start.
    int64_t stamp = std::stoll(kept[0].filename().string().substr(22));
    EXPECT_GE(stamp, start);
    EXPECT_TRUE(decodeStored(readFile(file))->meta);
}

// Results derived on workers are applied by the owner, which keeps reading
// in between and never sees a half-applied vault.
TEST(VaultConcurrency, OwnerReadsWhileWorkersDerive) {
    TempFolder folder;
    fs::path file = folder.path() / "vault.json";
    writeStore(file, sampleStore());
    Vault vault(file);

    // Guards the queue alone. The vault is touched by this thread only, and the workers share
    // nothing else but the constant header copied below.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Vault::UnlockResult> results;
    const std::optional<Meta> header = vault.header();
    std::vector<std::thread> workers;
    constexpr int perWorker = 3;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < perWorker; ++i) {
                // The slow derivation runs before the mutex is taken, so the workers don't hold
                // each other or the owner up.
                auto result = Vault::deriveUnlock(header, samplePassword);
                std::lock_guard lock(mutex);
                results.push_back(std::move(result));
                ready.notify_one();
            }
        });
    }
    int applied = 0;
    long reads = 0;
    while (applied < 2 * perWorker) {
        std::optional<Vault::UnlockResult> next;
        {
            std::unique_lock lock(mutex);
            // The short timeout keeps the loop reading the vault while no result is ready. The
            // predicate covers spurious wake-ups and results queued before the wait began.
            if (ready.wait_for(lock, std::chrono::milliseconds(1),
                               [&] { return !results.empty(); })) {
                next = std::move(results.front());
                results.pop_front();
            }
        }
        if (next) {
            // Locking first makes every apply start from an empty view, so the size check below
            // would catch one that is only partly filled. The header never changes here, so all
            // six results are accepted.
            vault.lock();
            EXPECT_TRUE(vault.applyUnlock(std::move(*next)));
            ++applied;
        }
        ++reads;
        ASSERT_TRUE(vault.exists());
        ASSERT_EQ(vault.plain().size(), vault.locked() ? 0u : 2u);
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Every round counts as a read, including those that apply a result, so more reads than the
    // six results means that at least one round ran while none was ready.
    EXPECT_GT(reads, applied);
    EXPECT_EQ(vault.plain().at("a").value(), sampleLogin);
}

TEST(VaultConcurrency, ResultOfAStaleHeaderIsRefused) {
    TempFolder folder;
    fs::path file = folder.path() / "vault.json";
    writeStore(file, sampleStore());
    Vault vault(file);
    const std::optional<Meta> header = vault.header();

    std::optional<Vault::PasswordChange> first, second;
    std::optional<Vault::UnlockResult> unlock;
    // Each thread writes its own optional and just reads the header, so no mutex is needed; the
    // joins make the results visible here.
    std::thread a(
        [&] { first = Vault::deriveChangePassword(header, samplePassword, "first new"); });
    std::thread b(
        [&] { second = Vault::deriveChangePassword(header, samplePassword, "second new"); });
    std::thread c([&] { unlock = Vault::deriveUnlock(header, samplePassword); });
    a.join();
    b.join();
    c.join();

    EXPECT_TRUE(vault.applyChangePassword(std::move(*first)));
    // A copy, needed to show that the refused results below change nothing.
    const Stored afterFirst = vault.stored();
    vault.lock();
    // The first change replaced the header, so results derived from the old one no longer match.
    // They are refused with false rather than an exception; applying them would bring in keys that
    // don't fit the entries now stored.
    EXPECT_FALSE(vault.applyChangePassword(std::move(*second)));
    EXPECT_FALSE(vault.applyUnlock(std::move(*unlock)));
    EXPECT_TRUE(vault.locked());
    EXPECT_EQ(vault.stored(), afterFirst);

    Vault reopened(file);
    // The refused change must not have reached the disk either: the file opens with the first new
    // password and not with the second.
    EXPECT_EQ(failureOf([&] { reopened.unlock("second new"); }), wrongPassword);
    reopened.unlock("first new");
    EXPECT_EQ(reopened.plain().size(), 2u);
}

}  // namespace
