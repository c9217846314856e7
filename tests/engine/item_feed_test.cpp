#include "engine/item_feed.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/page_items.h"
#include "vault/item_vault.h"

namespace {

using nlohmann::json;

class ItemFeedTest : public ItemVaultTest {
  protected:
    json listed() const { return json::parse(*vault->listText()); }

    // Publishes the way the engine does: a change when it can say it, else
    // the whole list, and follows it as the page would.
    void publish() {
        const uint64_t before = feed.revision();
        if (auto change = feed.change(*vault)) {
            applyItemsChange(page, json::parse(change->changed.joined()),
                             json::parse(change->removed));
            ++changes;
        } else {
            page = json::parse(*feed.whole(*vault));
            ++wholes;
        }
        EXPECT_EQ(feed.revision(), before + 1);
    }

    ItemFeed feed;
    json page;
    int changes = 0;
    int wholes = 0;
};

TEST_F(ItemFeedTest, AChangeHoldsOnlyWhatChanged) {
    const std::string kept = vault->save({{"t", "note"}, {"title", "kept"}});
    const std::string edited = vault->save({{"t", "note"}, {"title", "before"}});
    const std::string gone = vault->save({{"t", "login"}, {"title", "gone"}});
    EXPECT_FALSE(feed.change(*vault));  // nothing published yet
    EXPECT_EQ(json::parse(*feed.whole(*vault)), listed());

    vault->save({{"t", "note"}, {"id", edited}, {"title", "after"}});
    vault->deleteItem(gone);
    const std::string added = vault->save({{"t", "note"}, {"title", "new"}});
    auto change = feed.change(*vault);
    ASSERT_TRUE(change);
    json changed = json::parse(change->changed.joined());
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0]["id"], edited);
    EXPECT_EQ(changed[0]["title"], "after");
    EXPECT_EQ(changed[1]["id"], added);
    EXPECT_EQ(json::parse(change->removed), json::array({gone}));
    EXPECT_EQ(feed.revision(), 2u);

    auto nothing = feed.change(*vault);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->changed.joined(), "[]");
    EXPECT_EQ(nothing->removed, "[]");
    (void)kept;
}

TEST_F(ItemFeedTest, LockAndUnlockGoWhole) {
    vault->save({{"t", "note"}, {"title", "a"}});
    feed.whole(*vault);
    vault->lock();
    EXPECT_FALSE(feed.change(*vault));
    EXPECT_EQ(*feed.whole(*vault), "[]");
    ASSERT_TRUE(vault->applyUnlock({sampleHeader().meta, sampleHeader().key}));
    EXPECT_FALSE(feed.change(*vault));
    feed.whole(*vault);
    feed.forget();
    EXPECT_FALSE(feed.change(*vault));
}

// Any run of saves, deletes, imports, pulls from the hub, locks and
// publications leaves the page holding exactly the vault's list.
TEST_F(ItemFeedTest, RandomChangesKeepThePageEqualToTheList) {
    std::mt19937 random(28);
    auto pick = [&](size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random);
    };
    std::vector<Entry> deleted;  // to bring back as the hub would
    // Titles whose quotes, escapes and brackets must not be read as the
    // list's own structure.
    const std::string awkward[] = {"", "\"}", "\\", "{[\\\"]}", "\\\"{", "}],{", "ё\"\\\""};
    auto title = [&](const char* what, int step) {
        return what + std::to_string(step) + awkward[pick(std::size(awkward))];
    };
    publish();
    for (int step = 0; step < 600; ++step) {
        auto items = vault->list();
        switch (pick(9)) {
            case 0:
            case 1:
                vault->save({{"t", pick(2) ? "login" : "note"}, {"title", title("item ", step)}});
                break;
            case 2:
                if (!items.empty()) {
                    json item = items[pick(items.size())].value();
                    item["title"] = title("edited ", step);
                    vault->save(item);
                }
                break;
            case 3:
                if (!items.empty()) {
                    vault->save(items[pick(items.size())].value());  // the same values, a new time
                }
                break;
            case 4:
                if (!items.empty()) {
                    std::string id = items[pick(items.size())].id();
                    for (const Entry& entry : vault->stored().entries) {
                        if (entry.id == id) {
                            deleted.push_back(entry);
                        }
                    }
                    vault->deleteItem(id);
                }
                break;
            case 5:
                vault->importCSV("name,password\nx" + std::to_string(step) + ",1\ny,2\n");
                break;
            case 6:
                if (!deleted.empty()) {
                    // The hub still holds an item deleted here: it comes back in its old place.
                    Entry entry = deleted[pick(deleted.size())];
                    vault->mergePulled(
                        entry.coll,
                        {{entry.id, 1000 + step, Vault::now() + 1000, false, entry.blob}},
                        1000 + step);
                }
                break;
            case 7:
                if (pick(8) == 0) {
                    vault->lock();
                    if (pick(2)) {
                        publish();
                    }
                    ASSERT_TRUE(vault->applyUnlock({sampleHeader().meta, sampleHeader().key}));
                }
                break;
            default:
                // The page asks for the whole state (a reload, a revision missed).
                page = json::parse(*feed.whole(*vault));
                break;
        }
        if (pick(3) > 0) {
            publish();
            ASSERT_EQ(page, listed()) << "step " << step;
        }
    }
    publish();
    EXPECT_EQ(page, listed());
    EXPECT_GT(changes, 200);
    EXPECT_GT(wholes, 5);
}

}  // namespace
