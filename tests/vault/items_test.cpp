/*
 * Drives a vault's item operations (saving, deleting, listing and computing one-time codes)
 * against a real store file in a fresh folder. A test typically changes the fixture's unlocked
 * vault and then compares up to three views of the result: the entry in `stored()`, the JSON
 * sealed in its blob, and the items `listedValues` builds. `reopened()` repeats such a check on
 * what reached the file. Where a test needs an earlier state, such as an entry already pushed, it
 * writes the store file first and then replaces the vault, because the fixture's vault has read
 * the file by then.
 */
#include <cmath>
#include <functional>
#include <regex>

#include "codes/totp.h"
#include "failure_of.h"
#include "item_vault.h"

namespace {

using nlohmann::json;

class ItemsTest : public ItemVaultTest {
  protected:
    // `at` throws on an index past the end, so a missing entry fails the test instead of reading
    // stray memory.
    const Entry& entry(size_t index) const { return vault->stored().entries.at(index); }

    // The item as sealed in the entry's blob, opened under its record label.
    json sealedItem(size_t index) const {
        const Entry& e = entry(index);
        // The label uses the entry's current id and collection, for example "x1|totp". An entry
        // that moved from "totp" to "vault" is therefore opened as "a|vault" and must have been
        // sealed that way.
        auto bytes = crypto::open(e.blob, sampleHeader().key, e.id + "|" + e.coll);
        return json::parse(bytes.begin(), bytes.end());
    }
};

TEST_F(ItemsTest, SaveGivesNewIdsUnlessANonEmptyTextIdIsGiven) {
    const std::regex fresh("[0-9a-f]{24}");
    // `json()` and `json(nullptr)` are both null, so those two rounds save an item with no "id" at
    // all. The empty text, the number and the empty array are put in as the id and must be passed
    // over for a generated one.
    for (const json& id : {json(), json(""), json(42), json(nullptr), json::array()}) {
        json item = {{"t", "note"}, {"body", "x"}};
        if (!id.is_null())
            item["id"] = id;
        EXPECT_TRUE(std::regex_match(vault->save(item), fresh)) << id;
    }
    EXPECT_EQ(vault->save({{"t", "login"}, {"id", "mine"}}), "mine");
    EXPECT_EQ(vault->stored().entries.back().id, "mine");
    // A new entry starts at seq 0, while an entry that is replaced or deleted keeps the seq it
    // had.
    EXPECT_EQ(vault->stored().entries.back().seq, 0);
    // Five generated ids and "mine" make six items; a generated id that repeated would have
    // replaced an entry and left fewer.
    EXPECT_EQ(vault->list().size(), 6u);
}

TEST_F(ItemsTest, SaveSealsTheItemWithoutItsStoredFieldsAndListPutsThemBack) {
    // Taken before the save as the lower bound for the entry's time; the check allows equality
    // because both readings can fall on the same tick.
    const auto before = Vault::now();
    // The item's own "coll" and "updated" disagree with what the entry must get: the type "totp"
    // decides the collection, not "vault", and the clock decides the time, not 5.
    const json item = {{"t", "totp"},  {"id", "x1"},     {"coll", "vault"},
                       {"updated", 5}, {"secret", "AB"}, {"extra", {{"nested", true}}}};
    vault->save(item);
    const Entry& e = entry(0);
    EXPECT_EQ(e.coll, "totp");
    EXPECT_GE(e.updated, before);
    EXPECT_TRUE(e.dirty);
    EXPECT_FALSE(e.deleted);
    const json sealed = {{"t", "totp"}, {"secret", "AB"}, {"extra", {{"nested", true}}}};
    EXPECT_EQ(sealedItem(0), sealed);

    json listed = sealed;
    listed["id"] = "x1";
    listed["coll"] = "totp";
    listed["updated"] = e.updated;
    EXPECT_EQ(listedValues(*vault), std::vector<json>{listed});
    EXPECT_EQ(listedValues(reopened()), std::vector<json>{listed});
}

TEST_F(ItemsTest, SavingAnExistingIdReplacesItsEntryInPlace) {
    // The pushed tombstone of a one-time code.
    writeStore(file, {sampleHeader().meta, {{"a", "totp", "", 1, true, false, 7}}, {}});
    // The fixture's vault still holds the empty store it loaded earlier, so without this the saves
    // below would never meet the tombstone.
    vault = reopened();
    // With "b" second in the list, the order checked at the end tells replacing "a" in place from
    // removing it and appending it again.
    vault->save({{"t", "note"}, {"id", "b"}});

    vault->save({{"t", "login"}, {"id", "a"}, {"user", "back"}});
    ASSERT_EQ(vault->stored().entries.size(), 2u);
    const Entry& e = entry(0);
    EXPECT_EQ(e.id, "a");
    EXPECT_EQ(e.coll, "vault");  // moved from "totp"
    EXPECT_EQ(e.seq, 7);
    EXPECT_TRUE(e.dirty);
    EXPECT_FALSE(e.deleted);
    EXPECT_GT(e.updated, 1);
    EXPECT_EQ(sealedItem(0), json({{"t", "login"}, {"user", "back"}}));
    const auto items = listedValues(*vault);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], "a");
    EXPECT_EQ(items[1]["id"], "b");
}

TEST_F(ItemsTest, SaveRefusesLockedVaultsAndUnknownTypesWithoutChangingAnything) {
    vault->save({{"t", "login"}, {"id", "keep"}});
    const Stored before = vault->stored();
    const std::string fileBefore = readFile(file);

    // No type, wrong case, a number, an empty text, and two values that are not objects at all:
    // each must end in the same refusal.
    for (const json& item :
         {json{{"id", "keep"}}, json{{"t", "Login"}}, json{{"t", "LOGIN"}}, json{{"t", 1}},
          json{{"t", ""}}, json::array({"login"}), json("login")}) {
        EXPECT_EQ(failureOf([&] { vault->save(item); }), Message::unknownItemType);
    }
    // Text that is not UTF-8 cannot be written as JSON; the user is told so in words.
    EXPECT_EQ(failureOf([&] {
                  // The byte FF occurs nowhere in UTF-8. The type is a known one, so the refusal
                  // can come from the text alone.
                  vault->save({{"t", "note"}, {"body", "\xFF"}});
              }),
              Message::itemNotUtf8);

    vault->lock();
    // The type is unknown too, so this also fixes the order of the checks: the lock is reported
    // before the type.
    EXPECT_EQ(failureOf([&] { vault->save({{"t", "nonsense"}}); }), Message::vaultLocked);
    // One comparison after the whole series is enough, since a change left behind by one of the
    // refused calls would still show here.
    EXPECT_EQ(vault->stored(), before);
    EXPECT_EQ(readFile(file), fileBefore);
}

TEST_F(ItemsTest, DeleteLeavesADirtyTombstoneEvenWhenLocked) {
    writeStore(file, {sampleHeader().meta, {{"a", "vault", "", 1, true, false, 3}}, {}});
    vault = reopened();
    vault->save({{"t", "login"}, {"id", "a"}});
    vault->save({{"t", "login"}, {"id", "b"}});
    vault->lock();
    // A tombstone has an empty blob, so nothing is sealed and the locked vault needs no key for
    // this. The seq of 3 and the collection stay.
    vault->deleteItem("a");
    const Entry& e = entry(0);
    EXPECT_TRUE(e.deleted);
    EXPECT_TRUE(e.dirty);
    EXPECT_EQ(e.blob, "");
    EXPECT_EQ(e.seq, 3);
    EXPECT_EQ(e.coll, "vault");

    Vault again = reopened();
    EXPECT_EQ(again.stored().entries, vault->stored().entries);
    const auto items = listedValues(again);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["id"], "b");
}

TEST_F(ItemsTest, DeletingAnUnknownIdWritesNothing) {
    vault->save({{"t", "login"}, {"id", "a"}});
    // With the file gone, a write would bring it back, which makes an unwanted write visible
    // without comparing contents or times.
    std::filesystem::remove(file);
    vault->deleteItem("missing");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(vault->list().size(), 1u);
}

TEST_F(ItemsTest, ListSkipsWhatDoesNotOpenAndIsEmptyWhenLocked) {
    Stored store = sampleStore();  // a and b open; c to f are skipped
    writeStore(file, store);
    Vault sample(file);
    EXPECT_TRUE(sample.list().empty());
    ASSERT_TRUE(sample.applyUnlock({sampleHeader().meta, sampleHeader().key}));
    const auto items = listedValues(sample);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], "a");
    EXPECT_EQ(items[0]["updated"], 100);
    EXPECT_EQ(items[1]["coll"], "totp");
    // At time 0 the one TOTP item that opens, "b", gives the single code; the skipped entries add
    // none.
    EXPECT_EQ(sample.codes(0).size(), 1u);
}

// A write that fails leaves the store and the view as they were, so that a
// retried save is one item, not two.
TEST_F(ItemsTest, FailedWriteTakesTheChangeBack) {
    vault->save({{"t", "note"}, {"id", "n"}, {"text", "first"}});
    const Stored stored = vault->stored();
    const auto view = vault->plain();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // the file's place is taken by a folder
    // The first item has no id and would be appended, the second would replace "n", so taking back
    // is checked for both kinds of save.
    for (const json& item : {json{{"t", "note"}, {"text", "new"}},
                             json{{"t", "note"}, {"id", "n"}, {"text", "second"}}}) {
        EXPECT_EQ(failureOf([&] { vault->save(item); }), Message::writeFailed);
        EXPECT_EQ(vault->stored(), stored);
        EXPECT_EQ(vault->plain(), view);
    }
    EXPECT_EQ(failureOf([&] { vault->deleteItem("n"); }), Message::writeFailed);
    EXPECT_EQ(vault->stored(), stored);
    EXPECT_EQ(vault->plain(), view);

    // Removing the folder frees the path again. The next save must then leave "n" and one new
    // note; an item left over from the failed attempt would make three.
    std::filesystem::remove(file);
    vault->save({{"t", "note"}, {"text", "new"}});
    EXPECT_EQ(reopened().list().size(), 2u);
}

TEST_F(ItemsTest, CodesReadFieldsLenientlyAndLeaveOutWhatHasNoCode) {
    const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    struct Case {
        json fields;
        std::optional<int> digits;  // none: left out
        int period;
        const char* algo;
    };
    // A value that reads as a whole number is used even if no code can come of it: 9 digits or a
    // period of 0 leave the item out. One that does not read, such as 18446744073709551615 digits,
    // gives way to the default of 6.
    const Case cases[] = {
        {{{"secret", secret}}, 6, 30, "SHA1"},
        {{{"secret", secret}, {"period", "60"}, {"digits", "8"}}, 6, 30, "SHA1"},
        {{{"secret", secret}, {"period", 30.0}, {"algo", 256}}, 6, 30, "SHA1"},
        // Integral numbers count however they are written; anything else, or a
        // value beyond 64 bits, takes the default.
        {{{"secret", secret}, {"period", 60.0}, {"digits", 8.0}}, 8, 60, "SHA1"},
        {{{"secret", secret}, {"period", 60.5}, {"digits", 7.9}}, 6, 30, "SHA1"},
        {{{"secret", secret}, {"period", 1e300}, {"digits", -1e300}}, 6, 30, "SHA1"},
        {{{"secret", secret}, {"period", 9223372036854775808ULL}}, 6, 30, "SHA1"},
        {{{"secret", secret}, {"period", 18446744073709551615ULL}}, 6, 30, "SHA1"},
        {{{"secret", secret}, {"period", true}, {"digits", nullptr}}, 6, 30, "SHA1"},
        {{{"secret", secret}, {"period", 45}, {"digits", 8}, {"algo", "sha512"}}, 8, 45, "SHA512"},
        {{{"secret", secret}, {"digits", 9}}, std::nullopt, 30, ""},
        {{{"secret", secret}, {"digits", 18446744073709551615ULL}}, 6, 30, "SHA1"},
        {{{"secret", secret}, {"digits", 9.0}}, std::nullopt, 30, ""},
        {{{"secret", secret}, {"period", 0}}, std::nullopt, 30, ""},
        {json::object(), std::nullopt, 30, ""},
        {{{"secret", "B0GUS"}}, std::nullopt, 30, ""},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        json item = c.fields;
        item["t"] = "totp";
        ids.push_back(vault->save(item));
    }
    vault->save({{"t", "login"}, {"secret", secret}});
    // Takes the first case out of the codes after its id was recorded, which is why the loop below
    // starts at index 1.
    vault->save({{"t", "note"}, {"id", ids[0]}});  // no longer a TOTP item

    const double at = 1111111111.5;
    const auto codes = vault->codes(at);
    // `i` walks the cases and `next` the codes, moving on just for cases that expect one. The
    // codes must therefore come in the order of saving, and the final size check catches a surplus
    // one.
    size_t next = 0;
    for (size_t i = 1; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        if (!c.digits)
            continue;
        ASSERT_LT(next, codes.size());
        const auto& got = codes[next++];
        EXPECT_EQ(got.id, ids[i]);
        EXPECT_EQ(got.period, c.period);
        EXPECT_EQ(got.remaining,
                  totp::remaining(c.period, totp::Time(std::chrono::duration<double>(at))));
        EXPECT_EQ(got.code, *totp::code(secret, *c.digits, c.period, c.algo,
                                        totp::Time(std::chrono::duration<double>(at))));
        // The next code is the one at the start of the next period.
        const double boundary = std::floor(at) + double(got.remaining);
        // For a period of 30 the boundary is 1111111111 + 29 = 1111111140, an exact multiple of 30
        // and so the first second of the next step.
        EXPECT_EQ(got.next, *totp::code(secret, *c.digits, c.period, c.algo,
                                        totp::Time(std::chrono::duration<double>(boundary))));
        EXPECT_NE(got.next, got.code);
    }
    EXPECT_EQ(next, codes.size());
    EXPECT_EQ(codes[0].remaining, 29);  // 1111111111 s is 1 s into its 30-second step
}

// RFC 6238's vectors: 1111111109 s and 1111111111 s fall in adjacent 30-second
// steps, so the code at the first has the second's as its next.
TEST_F(ItemsTest, NextCodeIsTheFollowingPeriodsCode) {
    // 1111111109 is 29 s into its step, which leaves 1 s; the next step starts at 1111111110 and
    // holds 1111111111.
    vault->save({{"t", "totp"}, {"secret", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}, {"digits", 8}});
    const auto codes = vault->codes(1111111109);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].code, "07081804");
    EXPECT_EQ(codes[0].next, "14050471");
    EXPECT_EQ(codes[0].remaining, 1);
}

// The list text is written once and shared; every kind of change must give
// the text a fresh build gives, and locking drops it.
TEST_F(ItemsTest, ListTextFollowsEveryChangeAndLockDropsIt) {
    // Builds the expected text from the decrypted items and the entries on each call, so a stale
    // shared text cannot agree with it by accident.
    const auto fresh = [&] { return json(listedValues(*vault)).dump(); };
    EXPECT_EQ(*vault->listText(), "[]");
    // The steps run in order on one vault and lean on each other: "delete" needs the "a" saved
    // first, "pull" deletes the "r" that "reseal" brought in, and "pull and open" replaces the "c"
    // of "save code".
    const struct {
        const char* change;
        std::function<void()> make;
    } steps[] = {
        {"save",
         [&] {
             vault->save({{"id", "a"}, {"t", "login"}, {"title", "A \u2028"}});
         }},
        {"save over",
         [&] {
             vault->save({{"id", "a"}, {"t", "login"}, {"title", "A2"}});
         }},
        {"save code",
         [&] {
             vault->save({{"id", "c"}, {"t", "totp"}, {"period", 60.0}});
         }},
        {"import", [&] { vault->importCSV("name,password\nImported,pw\n"); }},
        {"delete", [&] { vault->deleteItem("a"); }},
        {"reseal",
         [&] {
             vault->reseal({{"r", 1, {{"t", "note"}, {"body", "back"}}}});
         }},
        // A pulled page: an item deleted elsewhere, before the items are opened again.
        {"pull",
         [&] {
             // The time lies 1000 ahead of the clock, so the pulled record is newer than the local
             // "r".
             vault->mergePulled("vault", {{"r", 4, Vault::now() + 1000, true, ""}}, 4);
         }},
        {"pull and open",
         [&] {
             // The blob cannot be opened, so "c" has to leave the list.
             vault->mergePulled("totp", {{"c", 5, Vault::now() + 1000, false, "not sealed"}}, 5);
             vault->decryptAll();
         }},
    };
    for (const auto& step : steps) {
        const auto before = vault->listText();
        step.make();
        EXPECT_EQ(*vault->listText(), fresh()) << step.change;
        // Guards the check above: a step that changed nothing would match a fresh build without
        // showing that the text follows changes.
        EXPECT_NE(*vault->listText(), *before) << step.change;
    }
    const auto shared = vault->listText();
    // Compares the pointers, not the texts, so an equal text built anew would fail.
    EXPECT_EQ(vault->listText(), shared);  // no change, no new text
    vault->lock();
    EXPECT_EQ(*vault->listText(), "[]");
    EXPECT_NE(*shared, "[]");  // a push already made keeps its text
}

}  // namespace
