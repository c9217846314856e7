/*
 * Runs syncVault against a test hub that records requests, numbers the records it stores and can
 * be told what to reply. Most tests write a prepared Stored to a device's file, open a Vault on
 * it, run one or more syncs through an HTTP client, then compare the run's counts, the store, the
 * file, the hub's records and the requests sent. A run goes in a fixed order that many
 * expectations rest on: a header check, the pages of "vault", the pages of "totp", then the
 * pushes. The later fixture uses vaults with real passwords on several devices, with a clock moved
 * by hand where the order of edits matters.
 */
#include "sync/vault_sync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "format/hub_wire.h"
#include "support/temp_folder.h"
#include "support/test_hub.h"
#include "support/vault_steps.h"
#include "sync/hub_client.h"
#include "vault/held_entries.h"
#include "vault/records.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The tests that use this header never unlock the vault, so the check text need not match a
// password. They vary the salt and the time, which decide whose header stays, and once iter.
Meta header(const std::string& salt, int64_t updated, int64_t iter = 600000) {
    return Meta{1, salt, iter, "v1.check", updated};
}

// The id is added to the blob, so entry("tie", "vault", 100, true, "local") holds "local-tie" and
// a test can tell from the blob alone which side's version survived. The entry is not deleted and
// has seq 0, meaning no hub number yet.
Entry entry(const std::string& id, const std::string& coll, int64_t updated, bool dirty,
            const std::string& blob = "blob") {
    return Entry{id, coll, blob + "-" + id, updated, false, dirty, 0};
}

// The seq is left 0 because the hub gives the number when the record is put. The default blob
// prefix "remote" differs from the "blob" of local entries, so a merged record shows.
RemoteItem record(const std::string& id, int64_t updated, const std::string& blob = "remote") {
    return RemoteItem{id, 0, updated, false, blob + "-" + id};
}

// A header travels as an ordinary record of the "vault" collection under the id "_meta", with the
// encoded Meta as its blob and the header's own time as the record's time.
RemoteItem headerRecord(const Meta& meta) {
    return RemoteItem{"_meta", 0, meta.updated, false, encodeMeta(meta)};
}

class VaultSyncTest : public ::testing::Test {
  protected:
    void SetUp() override { token = hub.addAccount("alice", "key"); }

    // Each device has a folder of its own, so two devices in one test share nothing but the hub.
    fs::path file(const std::string& device) const { return temp.path() / device / "vault.json"; }

    // A device's vault, opened from `stored` written to its file.
    Vault vaultWith(const std::string& device, const Stored& stored) const {
        fs::create_directories(file(device).parent_path());
        // The stream is a temporary that closes at the end of this statement. The text is
        // therefore on disk before the next line opens the vault from it.
        std::ofstream(file(device), std::ios::binary) << encodeStored(stored);
        return Vault(file(device));
    }

    // Each call makes a new client with alice's token, so what a later run knows of an earlier one
    // cannot come from the client object.
    HubClient client() const { return HubClient(hub.url(), hub.fingerprint(), token); }

    // The targets keep their query and their order, so a test can check the cursor and the "seen"
    // number of every page asked for.
    std::vector<std::string> pulls() const {
        std::vector<std::string> targets;
        for (const auto& request : hub.received()) {
            if (request.method == "GET") {
                targets.push_back(request.target);
            }
        }
        return targets;
    }

    // One number per push request, in order: {100, 50} means two requests, and an empty list means
    // nothing was sent to that collection.
    std::vector<size_t> pushSizes(const std::string& coll) const {
        std::vector<size_t> sizes;
        for (const auto& request : hub.received()) {
            if (request.method == "POST" && request.path == "/v1/sync/" + coll) {
                sizes.push_back(json::parse(request.body).at("items").size());
            }
        }
        return sizes;
    }

    testhub::TestHub hub;
    std::string token;
    TempFolder temp;
};

// The cursors move to 7 and 9 although no item came, and the reply for "totp" has no "more", which
// counts as the last page.
TEST_F(VaultSyncTest, EmptyAccountAndEmptyStore) {
    Vault vault(file("a"));
    hub.script("GET", "/v1/sync/vault", 200, R"({"items":[],"cursor":7,"more":false})");
    hub.script("GET", "/v1/sync/totp", 200, R"({"items":[],"cursor":9})");

    EXPECT_EQ(syncVault(vault, client()), VaultSync{});
    // "vault" is asked twice from 0: first to look for the header, then for the first page of the
    // merge.
    EXPECT_EQ(pulls(), (std::vector<std::string>{"/v1/sync/vault?since=0&limit=500",
                                                 "/v1/sync/vault?since=0&limit=500",
                                                 "/v1/sync/totp?since=0&limit=500"}));
    EXPECT_EQ(hub.receivedCount("POST", "/"), 0u);
    EXPECT_EQ(vault.stored().cursors, (std::map<std::string, int64_t>{{"vault", 7}, {"totp", 9}}));
    // Without a header there is no vault yet, but the new cursors still have to be kept, so the
    // file is written.
    EXPECT_FALSE(vault.exists());
    EXPECT_TRUE(fs::exists(file("a")));
}

TEST_F(VaultSyncTest, NewDeviceTakesOverTheAccountsVaultLocked) {
    const Meta remote = header("salt-remote", 50);
    hub.put("alice", "vault", record("x1", 10));
    hub.put("alice", "vault", headerRecord(remote));
    hub.put("alice", "totp", record("t1", 11));
    Vault vault(file("b"));

    // Three records of the account arrive but two are counted: the header is not an item.
    EXPECT_EQ(syncVault(vault, client()), (VaultSync{2, 0, false}));
    EXPECT_EQ(vault.header(), remote);
    EXPECT_TRUE(vault.exists());
    EXPECT_TRUE(vault.locked());
    ASSERT_EQ(vault.stored().entries.size(), 2u);
    // The hub numbers records across both collections in the order they were put: x1 is 1, the
    // header 2 and t1 3.
    EXPECT_EQ(vault.stored().entries[0], (Entry{"x1", "vault", "remote-x1", 10, false, false, 1}));
    EXPECT_EQ(vault.stored().entries[1], (Entry{"t1", "totp", "remote-t1", 11, false, false, 3}));
    EXPECT_EQ(Vault(file("b")).stored(), vault.stored()) << "written to the file";
}

// Which header stays when the device and the hub each have one. The salt tells whether they are
// the same header, and only for different salts does the time decide.
TEST_F(VaultSyncTest, HeaderReconciliation) {
    const Meta local = header("salt-local", 100);
    // pushesLocal says whether the hub ends up with exactly the local header, relocks whether the
    // device took the hub's header instead.
    struct Case {
        const char* name;
        std::optional<RemoteItem> remote;
        bool pushesLocal;
        bool relocks;
        int64_t pushedEntries;  // the whole vault goes to an account without a header
    };
    // The local header is dated 100 and the vault has one clean and one dirty entry. Without a
    // usable remote header both go up (2). With the same salt, or a remote header of 99, only the
    // dirty one does (1). At 100 or 101 the remote header wins, so a tie goes to the hub, and
    // nothing is pushed (0).
    const std::vector<Case> cases = {
        {"no remote header", std::nullopt, true, false, 2},
        {"remote blob not a header", RemoteItem{"_meta", 0, 1, false, "{not json"}, true, false, 2},
        {"same salt, other fields differ", headerRecord(header("salt-local", 999, 100000)), false,
         false, 1},
        {"other salt, older", headerRecord(header("salt-other", 99)), true, false, 1},
        {"other salt, same time", headerRecord(header("salt-other", 100)), false, true, 0},
        {"other salt, newer", headerRecord(header("salt-other", 101)), false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A hub per case, so that the header one case pushed is not found by the next.
        testhub::TestHub fresh;
        const std::string freshToken = fresh.addAccount("alice", "key");
        if (c.remote) {
            fresh.put("alice", "vault", *c.remote);
        }
        // The whole folder goes, not just vault.json, so nothing an earlier case left beside the
        // vault can be counted in this one.
        fs::remove_all(file("a").parent_path());
        Vault vault =
            vaultWith("a", {local,
                            {entry("clean", "vault", 1, false), entry("dirty", "totp", 1, true)},
                            {{"vault", 0}, {"totp", 0}}});

        const VaultSync result =
            syncVault(vault, HubClient(fresh.url(), fresh.fingerprint(), freshToken));
        EXPECT_EQ(result.relocked, c.relocks);
        EXPECT_EQ(result.pushed, c.pushedEntries) << "the header push is not counted";
        const auto hubRecords = fresh.records("alice", "vault");
        // Blob and time must both match. In the same-salt case the hub keeps its own header, dated
        // 999 with another iter, so a "_meta" record alone would prove nothing.
        const bool pushed = std::any_of(hubRecords.begin(), hubRecords.end(), [&](const auto& r) {
            return r.id == "_meta" && r.blob == encodeMeta(local) && r.updated == local.updated;
        });
        EXPECT_EQ(pushed, c.pushesLocal);
        if (c.relocks) {
            EXPECT_EQ(vault.header()->salt, "salt-other");
            EXPECT_TRUE(vault.stored().entries.empty());
            EXPECT_EQ(HeldEntries(vault.file()).count(), 2)
                << "every item is held: locked, the vault cannot tell which the new header's "
                   "maker sealed again";
        } else {
            EXPECT_EQ(vault.header(), local);
            EXPECT_EQ(vault.stored().entries.size(), 2u);
        }
    }
}

// One entry or record for each way a pulled record can meet the store. The hub numbers them 1 to 7
// in the order of these lines, which the expected seqs and cursors below follow.
TEST_F(VaultSyncTest, MergeRules) {
    hub.put("alice", "vault", record("tie", 100));
    hub.put("alice", "vault", record("newer", 101));
    hub.put("alice", "vault", record("clean", 1));
    hub.put("alice", "vault", record("moved", 5));
    // A "_meta" record outside "vault" is no header and no item: it is neither merged nor counted,
    // though the cursor of "totp" passes it.
    hub.put("alice", "totp", record("_meta", 5));
    hub.put("alice", "totp", record("fresh", 7));
    hub.put("alice", "totp", RemoteItem{"gone", 0, 8, true, "tomb"});

    Vault vault =
        vaultWith("a", {std::nullopt,
                        {entry("tie", "vault", 100, true, "local"),
                         entry("newer", "vault", 100, true), entry("clean", "vault", 500, false),
                         entry("moved", "totp", 3, false), entry("gone", "totp", 3, false)},
                        {}});
    // Taken before the run and read after it, which works because stored() gives the live store
    // and not a copy.
    const auto& entries = vault.stored().entries;

    const VaultSync result = syncVault(vault, client());
    // The five pulled are newer, clean, moved, gone and fresh. The local "tie" stays, so it is not
    // counted as pulled but is the one pushed.
    EXPECT_EQ(result, (VaultSync{5, 1, false}));
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].blob, "local-tie") << "a dirty entry wins a tie";
    EXPECT_FALSE(entries[0].dirty) << "and is pushed";
    EXPECT_EQ(entries[1], (Entry{"newer", "vault", "remote-newer", 101, false, false, 2}));
    EXPECT_EQ(entries[2].blob, "remote-clean") << "a clean entry takes even an older record";
    EXPECT_EQ(entries[3].coll, "vault") << "a record moves the entry to its collection";
    EXPECT_EQ(entries[4], (Entry{"gone", "totp", "tomb", 8, true, false, 7}));
    EXPECT_EQ(entries[5].id, "fresh");
    EXPECT_EQ(hub.records("alice", "vault").back().blob, "local-tie");
    // The push of "tie" does not move the cursor of "vault" past 4, the last number pulled. The
    // device will see its own push again in a later run.
    EXPECT_EQ(vault.stored().cursors, (std::map<std::string, int64_t>{{"vault", 4}, {"totp", 7}}));
}

// Paging must end in each of three cases: when the hub says there is no more, when the cursor
// stands still, and when it goes back.
TEST_F(VaultSyncTest, PagesFollowTheCursorAndStopWhenItStalls) {
    for (int i = 0; i < 1200; ++i) {
        hub.put("alice", "vault", record("r" + std::to_string(i), i));
    }
    Vault vault(file("a"));
    // 1200 records come as pages of 500, 500 and 200, after the header check, which reads a single
    // page from 0.
    EXPECT_EQ(syncVault(vault, client()).pulled, 1200);
    EXPECT_EQ(pulls(),
              (std::vector<std::string>{
                  "/v1/sync/vault?since=0&limit=500", "/v1/sync/vault?since=0&limit=500",
                  "/v1/sync/vault?since=500&limit=500", "/v1/sync/vault?since=1000&limit=500",
                  "/v1/sync/totp?since=0&limit=500"}));

    // "more" that never ends: paging stops once the cursor stops moving.
    hub.clearReceived();
    hub.put("alice", "totp", record("t", 1));
    // From here the hub answers "more" on every page. "vault" stalls at once at 1200, while "totp"
    // moves from 0 to 1201 and stalls on its second page.
    hub.keepMore(true);
    EXPECT_EQ(syncVault(vault, client()).pulled, 1);
    EXPECT_EQ(pulls(), (std::vector<std::string>{"/v1/sync/vault?since=0&limit=500",
                                                 "/v1/sync/vault?since=1200&limit=500&seen=1200",
                                                 "/v1/sync/totp?since=0&limit=500&seen=1200",
                                                 "/v1/sync/totp?since=1201&limit=500&seen=1200"}))
        << "each pull names the highest number the hub gave this device";

    // A cursor that goes back and forth ends the paging too, at the first
    // step that does not move forward.
    hub.clearReceived();
    // From 1201 the cursor moves on to 1300 and 1400, then the third reply falls back to 1300 and
    // ends the paging. A check for mere change would go on through all six replies.
    for (const char* cursor : {"1300", "1400", "1300", "1400", "1300", "1400"}) {
        hub.script("GET", "/v1/sync/totp", 200,
                   std::string(R"({"items":[],"more":true,"cursor":)") + cursor + "}", 1);
    }
    syncVault(vault, client());
    EXPECT_EQ(hub.receivedCount("GET", "/v1/sync/totp"), 3u);
    // Three of the six replies are still unused and would answer the next run's pulls.
    hub.clearScripts();

    // A reply without a cursor leaves the collection's cursor where it was.
    hub.keepMore(false);
    const int64_t cursor = vault.cursor("totp");
    // With a cursor of 0, the comparison below could not tell "left alone" from "reset".
    ASSERT_GT(cursor, 0);
    hub.script("GET", "/v1/sync/totp", 200, R"({"items":[]})");
    syncVault(vault, client());
    EXPECT_EQ(vault.cursor("totp"), cursor);
}

TEST_F(VaultSyncTest, DirtyEntriesArePushedInChunksOfAHundred) {
    // The store has no header, so no header push mixes with the chunks counted below.
    Stored stored;
    for (int i = 0; i < 250; ++i) {
        stored.entries.push_back(entry("v" + std::to_string(i), "vault", i, true));
    }
    stored.entries.push_back(entry("t", "totp", 1, true));
    stored.entries.push_back(entry("c", "vault", 1, false));
    Vault vault = vaultWith("a", stored);

    EXPECT_EQ(syncVault(vault, client()), (VaultSync{0, 251, false}));
    EXPECT_EQ(pushSizes("vault"), (std::vector<size_t>{100, 100, 50}));
    EXPECT_EQ(pushSizes("totp"), (std::vector<size_t>{1}));
    // Requests 0 to 2 are the header check and one pull per collection, so index 3 is the first
    // push.
    const auto sent = json::parse(hub.received().at(3).body).at("items");
    EXPECT_EQ(sent[0],
              json({{"id", "v0"}, {"blob", "blob-v0"}, {"updated", 0}, {"deleted", false}}));
    EXPECT_EQ(sent[99].at("id"), "v99");
    for (const Entry& e : vault.stored().entries) {
        EXPECT_FALSE(e.dirty) << e.id;
    }
    // The entries go up in store order, so v249, the 250th sent, gets number 250.
    EXPECT_EQ(vault.stored().entries[249].seq, 250);
    EXPECT_EQ(vault.stored().entries[251].seq, 0) << "a clean entry is not sent";
}

// The reply settles only the entries it names, and only if they are still as they were sent. Here
// "a" is settled, "b" is not named, "c" changes meanwhile, and the unknown "zzz" is ignored.
TEST_F(VaultSyncTest, OnlyAcknowledgedAndUnchangedEntriesBecomeClean) {
    Vault vault = vaultWith("a", {std::nullopt,
                                  {entry("a", "vault", 1, true), entry("b", "vault", 1, true),
                                   entry("c", "vault", 1, true)},
                                  {}});
    hub.script("POST", "/v1/sync/vault", 200,
               R"({"results":[{"id":"zzz","seq":5},{"id":"a","seq":6},{"id":"c","seq":8}]})", 1);
    // The owner deletes "c" while the push is in flight.
    int steps = 0;
    // syncVault passes its work on the vault to this function step by step, so a test can slip in
    // a change between two steps, as the owner of the vault could.
    const RunOnOwner onOwner = [&](const std::function<void()>& step) {
        step();
        // After the sixth step the entries to push have been collected but the reply has not been
        // applied. The deletion thus falls between sending "c" and settling it.
        if (++steps == 6) {  // header, then cursor and merge of each collection, collect
            vault.deleteItem("c");
        }
    };
    // The count is of entries sent, not of entries acknowledged.
    EXPECT_EQ(syncVault(vault, client(), onOwner).pushed, 3);
    const auto& entries = vault.stored().entries;
    EXPECT_FALSE(entries[0].dirty);
    EXPECT_EQ(entries[0].seq, 6);
    EXPECT_TRUE(entries[1].dirty) << "no result";
    EXPECT_TRUE(entries[2].dirty) << "changed since it was sent";
    // The reply's 8 belongs to the version that was sent, so it is not given to the newer one.
    EXPECT_EQ(entries[2].seq, 0);

    hub.clearReceived();
    // The scripted numbers are beyond any the hub gave out, which the hub
    // reads as a restore (and a restore marks every collection): the next
    // header check and the pages of both collections are scripted too.
    hub.script("GET", "/v1/sync/vault", 200, R"({"items":[],"cursor":8,"more":false})", 2);
    hub.script("GET", "/v1/sync/totp", 200, R"({"items":[],"cursor":0,"more":false})", 1);
    syncVault(vault, client());
    // "b" and "c" are still dirty and go again, "c" now as a deletion.
    EXPECT_EQ(pushSizes("vault"), (std::vector<size_t>{2}));
    EXPECT_TRUE(hub.records("alice", "vault").back().deleted);
}

TEST_F(VaultSyncTest, AFailedRequestStopsTheRunAndWritesOnlyWhatItMerged) {
    Vault vault = vaultWith(
        "a", {std::nullopt, {entry("a", "vault", 1, true), entry("t", "totp", 1, true)}, {}});
    hub.put("alice", "vault", record("r", 1));
    // The hub's own error text must reach the caller unchanged, non-Latin letters included.
    hub.script("POST", "/v1/sync/vault", 500, wire::encodeErrorReply("Хаб на обслуживании").dump());
    try {
        syncVault(vault, client());
        FAIL() << "no error";
    } catch (const VaultError& error) {
        EXPECT_EQ(error.message(), "Хаб на обслуживании");
    }
    // "vault" is pushed first, so its failure ends the run before "totp" gets its turn.
    EXPECT_EQ(hub.receivedCount("POST", "/v1/sync/totp"), 0u);
    // The two local entries and the pulled "r".
    EXPECT_EQ(vault.stored().entries.size(), 3u) << "the merged record stays";
    EXPECT_EQ(vault.stored().cursors.at("vault"), 1);
    EXPECT_EQ(Vault(file("a")).stored(), vault.stored())
        << "what a run merged is written before it pushes: the view shows it";
    const std::string merged = encodeStored(vault.stored());
    // Compares the file byte for byte with the store as the failed run left it.
    const auto fileUnchanged = [&] {
        std::ifstream in(file("a"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == merged;
    };

    // The next run fails on its token, with a code the caller can act on instead of a hub text,
    // and must leave the file as it was.
    hub.revokeTokens();
    try {
        syncVault(vault, client());
        FAIL() << "no error";
    } catch (const VaultError& error) {
        EXPECT_EQ(error.code(), Message::signInAgain);
    }
    EXPECT_TRUE(fileUnchanged());
}

// A record the hub keeps over an unpushed local change (its reply names
// that record's seq) is taken, as the cursor has passed it; a local change
// the hub already holds exactly is not sent again.
TEST_F(VaultSyncTest, TheHubsAnswerSettlesAContestedRecord) {
    // The hub numbers "kept" 1 and "same" 2, and these numbers tell below whose version an entry
    // holds.
    hub.put("alice", "vault", record("kept", 100, "theirs"));
    hub.put("alice", "vault", record("same", 50));
    Vault vault = vaultWith("a", {std::nullopt,
                                  {entry("kept", "vault", 100, true, "mine"),
                                   Entry{"same", "vault", "remote-same", 50, false, true, 0}},
                                  {}});
    // The local "kept" wins the tie at 100 in the merge and is pushed, but the reply gives back 1,
    // the number of the hub's own record. The device must then take "theirs": with the cursor past
    // 1, no later page would bring it.
    hub.script("POST", "/v1/sync/vault", 200, R"({"results":[{"id":"kept","seq":1}]})", 1);
    syncVault(vault, client());
    // Only "kept" is sent. "same" equals the hub's record in blob and time, so the merge marks it
    // clean and gives it number 2.
    EXPECT_EQ(pushSizes("vault"), (std::vector<size_t>{1}));
    const auto& entries = vault.stored().entries;
    EXPECT_EQ(entries[0], (Entry{"kept", "vault", "theirs-kept", 100, false, false, 1}));
    EXPECT_EQ(entries[1], (Entry{"same", "vault", "remote-same", 50, false, false, 2}));
}

// A hub that lost records (restored from a backup) answers the cursor with
// "reset" and pages from the start: what it no longer holds goes up again.
TEST_F(VaultSyncTest, AResetPageSendsAgainWhatTheHubLost) {
    // All three entries are clean, so without a reset none would be pushed.
    Vault vault = vaultWith("a", {std::nullopt,
                                  {entry("lost", "vault", 1, false),
                                   Entry{"kept", "vault", "remote-kept", 2, false, false, 9},
                                   entry("code", "totp", 3, false)},
                                  {{"vault", 40}, {"totp", 41}}});
    const json kept = {
        {"id", "kept"}, {"seq", 2}, {"updated", 2}, {"deleted", false}, {"blob", "remote-kept"}};
    // The header check and the first page of "vault" (no header in either).
    hub.script("GET", "/v1/sync/vault", 200,
               json({{"items", {kept}}, {"cursor", 2}, {"more", false}, {"reset", true}}).dump(),
               2);
    // The hub resets every collection of the account at once; the client
    // heeds it per collection, which a page of "totp" without it shows.
    hub.script("GET", "/v1/sync/totp", 200, R"({"items":[],"cursor":41,"more":false})", 1);
    syncVault(vault, client());
    // "kept" is on the page and stays clean, with "lost" the only one sent again.
    EXPECT_EQ(pushSizes("vault"), (std::vector<size_t>{1}));
    EXPECT_EQ(hub.records("alice", "vault").back().id, "lost");
    EXPECT_EQ(pushSizes("totp"), (std::vector<size_t>{1}))
        << "the hub started over for the whole account: the other collection too";
    // "totp" is asked from 0 although its stored cursor was 41.
    EXPECT_EQ(pulls().back(), "/v1/sync/totp?since=0&limit=500");
    // The cursor goes back from 40 to 2, since the numbers of a restored hub start lower.
    EXPECT_EQ(vault.cursor("vault"), 2);
}

// A wipe while a run is under way: the rest of the run leaves the empty
// store alone, and the next run takes the account's vault from the start.
TEST_F(VaultSyncTest, AWipeDuringARunLeavesTheStoreEmpty) {
    const Meta remote = header("salt-remote", 50);
    hub.put("alice", "vault", headerRecord(remote));
    hub.put("alice", "vault", record("x1", 10));
    hub.put("alice", "totp", record("t1", 11));
    // "x1" is dirty, so a run that still used what it had read before the wipe would have
    // something to push or write back.
    Vault vault = vaultWith("a", {remote, {entry("x1", "vault", 10, true)}, {}});
    int steps = 0;
    const RunOnOwner wipeAfterStart = [&](const std::function<void()>& step) {
        step();
        // The wipe comes right after the header step, with every pull of items and push still to
        // come.
        if (++steps == 1) {
            vault.clearLocal();
        }
    };
    syncVault(vault, client(), wipeAfterStart);
    // An empty Stored also has no cursors. One left over would make the next run skip records.
    EXPECT_EQ(vault.stored(), Stored{});
    EXPECT_EQ(Vault(file("a")).stored(), Stored{});

    // Both items come again from 0, and the header with them, uncounted.
    EXPECT_EQ(syncVault(vault, client()).pulled, 2);
    EXPECT_EQ(vault.header(), remote);
}

// Two real vaults, one hub.
class TwoDevicesTest : public VaultSyncTest {
  protected:
    // Holds the whole opened items by id, not just titles, so comparing two devices compares every
    // field.
    static std::map<std::string, json> items(const Vault& vault) {
        std::map<std::string, json> titles;
        for (const auto& [id, item] : vault.plain()) {
            titles[id] = item.value();
        }
        return titles;
    }
    // The devices' clock, moved a second on by later(): changes are dated
    // in whole seconds, and two in the same second are equally late.
    Vault::Clock clock() {
        // The function reads time_ at each call, so later() also moves the clock of vaults already
        // made. It points into the fixture, which outlives the vaults of a test.
        return [this] { return time_; };
    }
    void later() { time_ += 1000; }

    int64_t time_ = Vault::now();
};

// Two edits of "Mail", a deletion of "Bank" by a and an edit of "Code" by b, none of them synced
// in between. Three runs are enough to make both devices equal.
TEST_F(TwoDevicesTest, EditsDeletionsAndConflictsConverge) {
    Vault a(file("a"), clock());
    a.create("correct horse");
    const std::string mail = a.save({{"t", "login"}, {"title", "Mail"}});
    const std::string bank = a.save({{"t", "login"}, {"title", "Bank"}});
    const std::string code = a.save({{"t", "totp"}, {"title", "Code"}, {"secret", "JBSWY3DP"}});
    EXPECT_EQ(syncVault(a, client()), (VaultSync{0, 3, false}));

    Vault b(file("b"), clock());
    EXPECT_EQ(syncVault(b, client()), (VaultSync{3, 0, false}));
    EXPECT_TRUE(b.locked());
    b.unlock("correct horse");
    EXPECT_EQ(items(b), items(a));

    // The older of two edits of one item loses wherever it is; a deletion
    // travels like any edit.
    later();
    b.save({{"id", mail}, {"t", "login"}, {"title", "Mail (b, older)"}});
    later();
    a.save({{"id", mail}, {"t", "login"}, {"title", "Mail (a, newer)"}});
    a.deleteItem(bank);
    later();
    b.save({{"id", code}, {"t", "totp"}, {"title", "Code (b)"}, {"secret", "JBSWY3DP"}});

    // Each device also pulls back its own earlier pushes.
    EXPECT_EQ(syncVault(a, client()), (VaultSync{1, 2, false}));
    // In the run above, a pulled back three items but kept its newer "Mail" and "Bank", so only
    // "Code" counted. Here b takes both of those, its older "Mail" giving way, and has only "Code"
    // left to push.
    EXPECT_EQ(syncVault(b, client()), (VaultSync{2, 1, false}));
    // All three count now: b's "Code", and a's own "Mail" and "Bank", which are clean by this
    // time.
    EXPECT_EQ(syncVault(a, client()), (VaultSync{3, 0, false}));
    EXPECT_EQ(items(a), items(b));
    EXPECT_EQ(items(b).at(mail).at("title"), "Mail (a, newer)");
    EXPECT_EQ(items(b).at(code).at("title"), "Code (b)");
    EXPECT_EQ(items(b).count(bank), 0u);
    // Equal entries mean the same blobs, times and hub numbers, with nothing left dirty on either
    // device.
    EXPECT_EQ(b.stored().entries, a.stored().entries);
}

// Follows one edit from the relock that sets it aside, through the held file, to its return under
// the new password.
TEST_F(TwoDevicesTest, PasswordChangeElsewhereHoldsUnpushedEditsUntilTheOldPasswordReseals) {
    Vault a(file("a"), clock());
    a.create("first password");
    const std::string shared = a.save({{"t", "note"}, {"title", "Shared"}});
    const std::string gone = a.save({{"t", "note"}, {"title", "Deleted on b"}});
    syncVault(a, client());
    Vault b(file("b"), clock());
    syncVault(b, client());
    b.unlock("first password");

    // While a changes the master password, b, still under the old one, edits.
    changeMasterPassword(a, "first password", "second password");
    syncVault(a, client());
    // Dates b's two changes a second after everything a did.
    later();
    const std::string edit = b.save({{"t", "note"}, {"title", "Unpushed on b"}});
    b.deleteItem(gone);

    hub.clearReceived();
    const VaultSync result = syncVault(b, client());
    EXPECT_TRUE(result.relocked);
    EXPECT_EQ(pulls(), (std::vector<std::string>{"/v1/sync/vault?since=0&limit=500",
                                                 "/v1/sync/vault?since=0&limit=500&seen=3",
                                                 "/v1/sync/totp?since=0&limit=500&seen=3"}))
        << "the relock empties the cursors: both collections come again from 0";
    // A deletion needs no key to be read, so it can go up under the new header, while the edit
    // would be unreadable there.
    EXPECT_EQ(result.pushed, 1) << "the deletion goes; the edit under the old key does not";
    for (const RemoteItem& record : hub.records("alice", "vault")) {
        EXPECT_NE(record.id, edit);
    }
    EXPECT_TRUE(b.locked());
    EXPECT_EQ(b.header(), a.header());
    // b now has a's header, so only the new password opens it.
    EXPECT_THROW(b.unlock("first password"), VaultError);
    b.unlock("second password");
    EXPECT_EQ(items(b).at(shared).at("title"), "Shared");
    EXPECT_EQ(items(b).count(edit), 0u);

    // The held edit survives a restart and opens with the old password only.
    const HeldEntries held(b.file());
    EXPECT_EQ(held.count(), 1);
    // A wrong password throws, so it cannot be taken for an empty list of held changes.
    EXPECT_THROW(HeldEntries::open(held.read(), "second password"), VaultError);
    auto opened = HeldEntries::open(held.read(), "first password");
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0].items.size(), 1u);
    EXPECT_EQ(opened[0].items[0].item.at("title"), "Unpushed on b");
    Vault reopened(opened[0].group.file);
    reopened.unlock("first password");
    EXPECT_EQ(reopened.plain().at(edit).field("title"), "Unpushed on b")
        << "a held file is a vault file of the old header";

    // Re-sealed under the current key, it travels like any change.
    EXPECT_EQ(b.reseal(opened[0].items).sealed, 1);
    // Released only after the reseal: until then the held file has the only copy on disk, as
    // neither b's vault nor the hub has the edit.
    held.release(opened);
    EXPECT_EQ(held.count(), 0);
    EXPECT_EQ(syncVault(b, client()).pushed, 1);
    syncVault(a, client());
    EXPECT_EQ(items(a).at(edit).at("title"), "Unpushed on b");
    // The deletion made under the old password has reached a too.
    EXPECT_EQ(items(a).count(gone), 0u);
}

TEST_F(TwoDevicesTest, AnotherAccountWithoutAVaultGetsTheWholeVault) {
    Vault a(file("a"));
    a.create("correct horse");
    const std::string mail = a.save({{"t", "login"}, {"title", "Mail"}});
    const std::string code = a.save({{"t", "totp"}, {"title", "Code"}, {"secret", "JBSWY3DP"}});
    syncVault(a, client());
    // The vault now has two clean entries, already on alice, and one dirty.
    a.save({{"t", "note"}, {"title", "Unpushed"}});

    // Signed out of alice, signed in to bob, whose account is empty.
    const std::string bobToken = hub.addAccount("bob", "key");
    const HubClient bob(hub.url(), hub.fingerprint(), bobToken);
    // bob has no header, so the clean entries go up with the dirty one. Pushing only dirty entries
    // would leave his account with one item of three.
    EXPECT_EQ(syncVault(a, bob).pushed, 3);
    for (const Entry& entry : a.stored().entries) {
        EXPECT_FALSE(entry.dirty) << entry.id;
    }

    // A new device on bob's account shows that the upload is complete: it has only what bob's hub
    // records give it and opens with a's password.
    Vault other(file("other"));
    syncVault(other, bob);
    other.unlock("correct horse");
    EXPECT_EQ(items(other), items(a));
    EXPECT_EQ(items(other).at(mail).at("title"), "Mail");
    EXPECT_EQ(items(other).at(code).at("title"), "Code");
}

}  // namespace
