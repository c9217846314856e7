// Devices that sync through the real vault-hub, each offline except during
// an explicit sync, so that the order of events is fixed. Each scenario is an
// ordinary path that once lost or hid an edit; the checks are what a person
// sees on every device: the items, their fields, the counts.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "support/real_hub.h"
#include "support/temp_folder.h"
#include "support/vault_steps.h"
#include "sync/vault_sync.h"
#include "vault/held_entries.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string masterPassword = "correct horse";
const std::string newMaster = "battery staple";

// One device: its vault file and its sign-in.
struct Device {
    Device(const fs::path& folder, std::unique_ptr<HubClient> client, Vault::Clock clock)
        : folder(folder), vault(folder / "vault.json", clock), hub(std::move(client)) {}

    VaultSync sync() { return syncVault(vault, *hub); }

    // Every item the device shows, by id, as JSON.
    std::map<std::string, json> items() const {
        std::map<std::string, json> shown;
        for (const auto& [id, item] : vault.plain()) {
            shown[id] = item.value();
        }
        return shown;
    }
    std::string field(const std::string& id, const std::string& name) const {
        const auto found = vault.plain().find(id);
        return found == vault.plain().end() ? "(missing)" : found->second.field(name);
    }

    fs::path folder;
    Vault vault;
    std::unique_ptr<HubClient> hub;
};

class HubScenarios : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(hub.url().empty()) << "vault-hub did not start"; }

    // A device whose clock runs `offset` ms from the others'. The shared clock
    // moves a second on every reading, so every change is later than the last.
    std::unique_ptr<Device> device(const std::string& name, std::unique_ptr<HubClient> client,
                                   int64_t offset = 0) {
        return std::make_unique<Device>(temp.path() / name, std::move(client), [this, offset] {
            world += 1000;
            return world + offset;
        });
    }

    // ann's vault on a first device with the given notes, synced, and a
    // second device that took it over and is unlocked.
    void shareAnnsVault(const std::vector<std::string>& titles) {
        a = device("a", hub.signUp("ann"));
        a->vault.create(masterPassword);
        for (const auto& title : titles) {
            ids.push_back(a->vault.save({{"t", "note"}, {"title", title}}));
        }
        a->sync();
        b = device("b", hub.signIn("ann", "b"));
        b->sync();
        b->vault.unlock(masterPassword);
        ASSERT_EQ(b->items(), a->items());
    }

    void rename(Device& on, const std::string& id, const std::string& title) {
        on.vault.save({{"id", id}, {"t", "note"}, {"title", title}});
    }

    RealHub hub{VAULT_HUB};
    TempFolder temp;
    int64_t world = 1'760'000'000'000;
    std::unique_ptr<Device> a, b;
    std::vector<std::string> ids;
};

// Moving to an empty account whose first upload is cut short after the
// header went up: the upload resumes at the next run, after a restart too.
TEST_F(HubScenarios, AnInterruptedFirstUploadToAnotherAccountResumes) {
    shareAnnsVault({"Mail", "Bank", "Shop"});
    a->hub = hub.signUp("bob");
    int steps = 0;
    const RunOnOwner quitAfterHeader = [&](const std::function<void()>& step) {
        if (++steps == 2) {
            throw VaultError(Message::shuttingDown);  // the app quits
        }
        step();
    };
    EXPECT_THROW(syncVault(a->vault, *a->hub, quitAfterHeader), VaultError);

    Device restarted(a->folder, hub.signIn("bob", "a"), {});
    restarted.sync();
    auto other = device("bob-phone", hub.signIn("bob", "phone"));
    other->sync();
    other->vault.unlock(masterPassword);
    EXPECT_EQ(other->items(), a->items());
    EXPECT_EQ(other->items().size(), 3u);
}

// A device that moved to another account and back keeps syncing with the
// first: it gets what changed there meanwhile, and sends what it changed.
TEST_F(HubScenarios, BackOnAnEarlierAccountTheDevicesMeetAgain) {
    shareAnnsVault({"Mail", "Bank", "Shop", "Club"});
    a->hub = hub.signUp("bob");
    a->sync();
    rename(*a, ids[0], "Mail, edited while on bob");
    rename(*a, ids[1], "Bank, edited while on bob");
    a->sync();
    rename(*b, ids[2], "Shop, edited by b on ann");
    b->sync();

    a->hub = hub.signIn("ann", "a");
    a->sync();
    b->sync();
    EXPECT_EQ(a->field(ids[2], "title"), "Shop, edited by b on ann");
    EXPECT_EQ(b->field(ids[0], "title"), "Mail, edited while on bob");
    EXPECT_EQ(b->field(ids[1], "title"), "Bank, edited while on bob");
    EXPECT_EQ(a->items(), b->items());
}

// A run that merged a page and then failed (here the hub refuses an item
// over its size limit) leaves on screen what it merged: the new password,
// the new item, in the list and in an export.
TEST_F(HubScenarios, ARunThatFailsAfterMergingShowsWhatItMerged) {
    shareAnnsVault({"Mail"});
    a->vault.save({{"id", ids[0]}, {"t", "login"}, {"title", "Mail"}, {"pass", "new secret"}});
    const std::string added = a->vault.save({{"t", "note"}, {"title", "Added on a"}});
    a->sync();
    b->vault.save({{"t", "note"}, {"title", "Huge"}, {"body", std::string(5 << 20, 'x')}});

    EXPECT_THROW(b->sync(), VaultError);
    EXPECT_EQ(b->field(ids[0], "pass"), "new secret");
    EXPECT_EQ(b->field(added, "title"), "Added on a");
    EXPECT_NE(b->vault.exportCSV().find("new secret"), std::string::npos);
}

// A run that finds nothing to merge or push writes nothing and leaves the
// listed items as they were (the same shared text: nothing to send anew).
TEST_F(HubScenarios, AnIdleRunWritesNothingAndKeepsTheList) {
    shareAnnsVault({"Mail", "Bank"});
    b->sync();
    struct stat before {};
    ASSERT_EQ(::stat(b->vault.file().c_str(), &before), 0);
    const auto listed = b->vault.listText();

    EXPECT_EQ(b->sync(), VaultSync{});
    EXPECT_EQ(b->sync(), VaultSync{});
    struct stat after {};
    ASSERT_EQ(::stat(b->vault.file().c_str(), &after), 0);
    // Two writes in turn may give the file its first inode back: the time tells.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written again";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "the file was written again";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the file was written again";
    EXPECT_EQ(b->vault.listText(), listed);
}

// An item turned into a one-time code on one device (so it moved to the
// other collection) is not overwritten by an older edit from another.
TEST_F(HubScenarios, AnOlderEditDoesNotOverwriteAnItemThatChangedType) {
    shareAnnsVault({"Example"});
    rename(*a, ids[0], "Example, older edit on a");
    b->vault.save(
        {{"id", ids[0]}, {"t", "totp"}, {"title", "Example code"}, {"secret", "JBSWY3DPEHPK3PXP"}});
    b->sync();
    a->sync();
    b->sync();
    for (const Device* on : {a.get(), b.get()}) {
        EXPECT_EQ(on->field(ids[0], "t"), "totp");
        EXPECT_EQ(on->field(ids[0], "title"), "Example code");
    }
}

// A deletion made offline survives the relock that a password change on
// another device brings, and reaches that device.
TEST_F(HubScenarios, AnUnpushedDeletionSurvivesARelock) {
    shareAnnsVault({"Keep", "Delete me"});
    b->vault.deleteItem(ids[1]);
    changeMasterPassword(a->vault, masterPassword, newMaster);
    a->sync();

    EXPECT_TRUE(b->sync().relocked);
    b->vault.unlock(newMaster);
    a->sync();
    for (const Device* on : {a.get(), b.get()}) {
        EXPECT_EQ(on->items().count(ids[1]), 0u);
        EXPECT_EQ(on->field(ids[0], "title"), "Keep");
    }
}

// Changes held by a relock come back with the old password, except where the
// item was changed again after the password change: that later edit stays,
// and the count of such superseded changes is reported.
TEST_F(HubScenarios, HeldChangesNeverReplaceLaterEdits) {
    shareAnnsVault({"Edited on both", "Edited on b only"});
    rename(*b, ids[0], "older edit on b");
    rename(*b, ids[1], "edit on b");
    changeMasterPassword(a->vault, masterPassword, newMaster);
    a->sync();
    rename(*a, ids[0], "later edit on a");
    a->sync();

    EXPECT_TRUE(b->sync().relocked);
    b->vault.unlock(newMaster);
    const HeldEntries held(b->vault.file());
    auto opened = HeldEntries::open(held.read(), masterPassword);
    std::vector<RecoveredItem> items;
    for (auto& group : opened) {
        items.insert(items.end(), group.items.begin(), group.items.end());
    }
    const Vault::Resealed resealed = b->vault.reseal(items);
    held.release(opened);
    EXPECT_EQ(resealed.sealed, 1);
    EXPECT_EQ(resealed.superseded, 1);

    b->sync();
    a->sync();
    for (const Device* on : {a.get(), b.get()}) {
        EXPECT_EQ(on->field(ids[0], "title"), "later edit on a");
        EXPECT_EQ(on->field(ids[1], "title"), "edit on b");
    }
}

// A device whose clock is ten minutes behind changes the master password:
// its header replaces the one it superseded instead of bringing it back,
// and its edits stay later than the versions they were made on.
TEST_F(HubScenarios, ADeviceWithAClockBehindKeepsItsOwnPasswordChange) {
    shareAnnsVault({"Mail", "Bank"});
    auto late = device("late", hub.signIn("ann", "late"), -10 * 60 * 1000);
    late->sync();
    late->vault.unlock(masterPassword);
    rename(*a, ids[0], "edit on a");
    a->sync();
    late->sync();
    rename(*late, ids[0], "edit on the late device");
    changeMasterPassword(late->vault, masterPassword, newMaster);

    EXPECT_FALSE(late->sync().relocked);
    EXPECT_FALSE(late->vault.locked());
    EXPECT_TRUE(a->sync().relocked);
    EXPECT_THROW(a->vault.unlock(masterPassword), VaultError);
    a->vault.unlock(newMaster);
    EXPECT_FALSE(late->sync().relocked);
    late->vault.lock();
    late->vault.unlock(newMaster);
    for (const Device* on : {a.get(), late.get()}) {
        EXPECT_EQ(on->field(ids[0], "title"), "edit on the late device");
        EXPECT_EQ(on->field(ids[1], "title"), "Bank");
    }
}

// What another device sealed under the old master password before it learnt
// of the change (an edit the changer had not pulled, an item added after the
// new header went up) is sealed again by the device that made the change,
// also when that device was locked when it pulled it: no edit is lost and
// every device opens everything under the new password.
TEST_F(HubScenarios, RecordsSealedUnderTheReplacedKeyAreSealedAgain) {
    shareAnnsVault({"Mail", "Bank"});
    rename(*b, ids[0], "Mail, edited on b");
    b->sync();
    changeMasterPassword(a->vault, masterPassword, newMaster);
    const std::string added = b->vault.save({{"t", "note"}, {"title", "Added on b"}});
    // b checks the header, then a's new one goes up before b pushes.
    int steps = 0;
    syncVault(b->vault, *b->hub, [&](const std::function<void()>& step) {
        step();
        if (++steps == 1) {
            a->sync();
        }
    });
    a->vault.lock();
    a->sync();
    a->vault.unlock(newMaster);
    a->sync();

    EXPECT_TRUE(b->sync().relocked);
    b->vault.unlock(newMaster);
    EXPECT_EQ(b->vault.stored().meta, a->vault.stored().meta);
    for (const Device* on : {a.get(), b.get()}) {
        EXPECT_EQ(on->field(ids[0], "title"), "Mail, edited on b");
        EXPECT_EQ(on->field(ids[1], "title"), "Bank");
        EXPECT_EQ(on->field(added, "title"), "Added on b");
    }
    EXPECT_EQ(HeldEntries(b->vault.file()).count(), 0);
}

}  // namespace
