// Devices running the engine that sync through the real vault-hub. Each
// device's clock is a manual queue, so it syncs only when told and the order
// of events is fixed. The checks are what a person sees on each device: the
// items, whether it is locked, its messages and counts, and what the page is
// sent.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine_harness.h"
#include "format/messages.h"
#include "support/engine_test_access.h"
#include "support/real_hub.h"
#include "vault/vault.h"

using nlohmann::json;

namespace {

const std::string masterPassword = "correct horse";
const std::string newMaster = "battery staple";

using Titles = std::multiset<std::string>;

// One device: an engine with a support folder of its own, on the hub.
struct Device : EngineHarness {
    explicit Device(const std::string& hubUrl) {
        environment["VAULT_HUB_URL"] = hubUrl;
        make();
    }

    // Lets a sync that runs end.
    void settle() {
        EXPECT_TRUE(waitFor([&] { return !engine->syncing(); }));
    }
    void sync() {
        engine->sync();
        settle();
    }
    // Signs in (registers with an invite), then lets the first sync end.
    std::optional<Message> signIn(const std::string& login,
                                  std::optional<std::string> invite = std::nullopt) {
        auto failure = await([&](Engine::Done done) {
            engine->signIn(login, RealHub::accountPassword, invite, std::nullopt, std::move(done));
        });
        settle();
        return failure;
    }
    std::optional<Message> unlock(const std::string& password) {
        auto failure = await([&](Engine::Done done) { engine->unlock(password, std::move(done)); });
        settle();
        return failure;
    }
    std::optional<Message> changePassword(const std::string& from, const std::string& to) {
        auto failure =
            await([&](Engine::Done done) { engine->changePassword(from, to, std::move(done)); });
        settle();
        return failure;
    }
    std::optional<Message> recover(const std::string& oldPassword) {
        auto failure = await([&](Engine::Done done) {
            engine->recoverHeld(oldPassword, [done](const std::optional<VaultError>& error, int64_t,
                                                    int64_t) { done(error); });
        });
        settle();
        return failure;
    }

    Titles titles() const {
        Titles shown;
        for (const ListedItem& item : engine->items()) {
            shown.insert(item.field("title"));
        }
        return shown;
    }
    std::string syncError() const { return engine->syncError(); }

    // The vault file's inode and modification time: both change on a write.
    std::tuple<ino_t, time_t, long> fileStamp() const {
        struct stat status {};
        EXPECT_EQ(::stat(EngineTestAccess::vault(*engine).file().c_str(), &status), 0);
        return {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    }
};

class EngineHubScenarios : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(hub.url().empty()) << "vault-hub did not start"; }

    std::unique_ptr<Device> device() { return std::make_unique<Device>(hub.url()); }

    // ann's vault made on a laptop with notes of these titles and uploaded,
    // and a phone that signed in, took it over and is unlocked.
    void shareAnnsVault(const std::vector<std::string>& titles) {
        laptop = device();
        laptop->engine->create(masterPassword);
        for (const auto& title : titles) {
            ids.push_back(laptop->engine->save({{"t", "note"}, {"title", title}}));
        }
        ASSERT_EQ(laptop->signIn("ann", hub.invite()), std::nullopt);
        ASSERT_EQ(laptop->syncError(), "");
        phone = device();
        ASSERT_EQ(phone->signIn("ann"), std::nullopt);
        ASSERT_TRUE(phone->engine->locked());
        ASSERT_EQ(phone->unlock(masterPassword), std::nullopt);
        ASSERT_EQ(phone->titles(), Titles(titles.begin(), titles.end()));
    }

    RealHub hub{VAULT_HUB};
    std::unique_ptr<Device> laptop, phone;
    std::vector<std::string> ids;
};

// Changes held for ann's old master password go with a wipe: they are not
// recovered into the vault made next for bob, nor uploaded to his account.
TEST_F(EngineHubScenarios, AWipeForgetsTheChangesHeldForAnOldPassword) {
    shareAnnsVault({"Mail"});
    const std::string unpushed =
        laptop->engine->save({{"t", "note"}, {"title", "Unpushed on the laptop"}});
    ASSERT_EQ(phone->changePassword(masterPassword, newMaster), std::nullopt);
    laptop->sync();
    ASSERT_TRUE(laptop->engine->locked());
    EXPECT_EQ(laptop->syncError(), messageText(Message::masterPasswordChangedElsewhere));
    const auto held = laptop->engine->heldIds();
    ASSERT_NE(std::find(held.begin(), held.end(), unpushed), held.end());

    laptop->engine->signOut();
    laptop->engine->wipe();
    EXPECT_EQ(laptop->engine->heldCount(), 0);
    ASSERT_EQ(laptop->signIn("bob", hub.invite()), std::nullopt);
    laptop->engine->create("bob's password");
    EXPECT_EQ(laptop->recover(masterPassword), Message::nothingHeld);
    laptop->sync();
    EXPECT_EQ(laptop->syncError(), "");
    EXPECT_EQ(laptop->titles(), Titles{});

    auto tablet = device();
    ASSERT_EQ(tablet->signIn("bob"), std::nullopt);
    ASSERT_EQ(tablet->unlock("bob's password"), std::nullopt);
    EXPECT_EQ(tablet->titles(), Titles{});
    EXPECT_EQ(tablet->engine->heldCount(), 0);
    phone->sync();
    EXPECT_EQ(phone->titles(), Titles{"Mail"});
}

// Wiped while signed in, a device takes the account's vault back instead of
// making one that would replace it: the other devices keep their key, and
// every device ends with every item.
TEST_F(EngineHubScenarios, ASignedInDeviceWithoutAVaultTakesTheAccountsVault) {
    shareAnnsVault({"Mail", "Bank"});
    laptop->engine->wipe();
    EXPECT_FALSE(laptop->engine->snapshot()["accountEmpty"]);
    EXPECT_EQ(failureOf([&] { laptop->engine->create("a new password"); }),
              Message::accountVaultFirst);
    EXPECT_FALSE(laptop->engine->hasVault());

    laptop->sync();
    EXPECT_TRUE(laptop->engine->locked());
    EXPECT_EQ(laptop->unlock("a new password"), Message::wrongMasterPassword);
    ASSERT_EQ(laptop->unlock(masterPassword), std::nullopt);
    EXPECT_EQ(laptop->titles(), (Titles{"Bank", "Mail"}));

    phone->engine->save({{"t", "note"}, {"title", "Added on the phone"}});
    phone->sync();
    EXPECT_FALSE(phone->engine->locked());
    EXPECT_EQ(phone->syncError(), "");
    laptop->sync();
    EXPECT_EQ(laptop->titles(), (Titles{"Added on the phone", "Bank", "Mail"}));
    EXPECT_EQ(phone->titles(), laptop->titles());
}

// Replacing the account's vault is a person's explicit choice; then the
// other devices are told the password changed and open with the new one only.
TEST_F(EngineHubScenarios, ReplacingTheAccountsVaultTakesAnExplicitRequest) {
    shareAnnsVault({"Mail"});
    laptop->engine->wipe();
    laptop->engine->create("a new password", true);
    laptop->engine->save({{"t", "note"}, {"title", "In the new vault"}});
    laptop->sync();
    EXPECT_EQ(laptop->syncError(), "");

    phone->sync();
    EXPECT_TRUE(phone->engine->locked());
    EXPECT_EQ(phone->syncError(), messageText(Message::masterPasswordChangedElsewhere));
    EXPECT_EQ(phone->unlock(masterPassword), Message::wrongMasterPassword);
    ASSERT_EQ(phone->unlock("a new password"), std::nullopt);
    EXPECT_EQ(phone->titles(), Titles{"In the new vault"});
}

// A sync that finds nothing to merge or push writes no file and sends the
// page no item: only the sync's own line of the state may move. A sync that
// merges an edit sends exactly that item, and writes it.
TEST_F(EngineHubScenarios, OnlyASyncThatMergesSomethingWritesOrPublishesItems) {
    shareAnnsVault({"Mail", "Bank"});
    phone->sync();
    const json shown = json::parse(phone->engine->publishState().joined());
    const auto stamp = phone->fileStamp();

    phone->sync();
    phone->sync();
    EXPECT_EQ(phone->syncError(), "");
    EXPECT_EQ(phone->fileStamp(), stamp) << "an idle sync wrote the vault file";
    const auto idle = phone->engine->publish();
    ASSERT_EQ(idle.event, std::string_view("items"));
    json sent = json::parse(idle.value.joined());
    EXPECT_EQ(sent["changed"], json::array());
    EXPECT_EQ(sent["removed"], json::array());
    for (const auto& [key, value] : shown.items()) {
        if (key != "items" && key != "rev" && key != "sync") {
            EXPECT_EQ(sent[key], value) << key;
        }
    }

    laptop->engine->save({{"id", ids[0]}, {"t", "note"}, {"title", "Mail, renamed"}});
    laptop->sync();
    phone->sync();
    EXPECT_NE(phone->fileStamp(), stamp);
    const auto merged = phone->engine->publish();
    ASSERT_EQ(merged.event, std::string_view("items"));
    sent = json::parse(merged.value.joined());
    ASSERT_EQ(sent["changed"].size(), 1u);
    EXPECT_EQ(sent["changed"][0]["id"], ids[0]);
    EXPECT_EQ(sent["changed"][0]["title"], "Mail, renamed");
    EXPECT_EQ(sent["removed"], json::array());
}

}  // namespace
