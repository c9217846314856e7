/*
 * Checks how an item's JSON is read, kept and listed. `PlainItem::read` takes the opened text and
 * keeps a compact form of it along with its code parameters; `ListedItem` lays the entry's id,
 * collection and time over such an item. Listed texts are compared byte for byte with the JSON
 * library's own dump, so key order and escapes count as much as values.
 */
#include "vault/plain_item.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(ListedItem, TextIsTheCompactDumpOfTheItemWithItsEntrysMembers) {
    const json items[] = {
        json::object(),
        {{"t", "login"}, {"title", "Site"}, {"user", "me"}, {"pass", "p"}},
        // The entry's members replace the item's own, wherever the others sort.
        {{"id", "stale"}, {"coll", "x"}, {"updated", 1}, {"a", 1}, {"idx", 2}, {"co", 3}, {"z", 4}},
        // Keys and text that need escapes, nesting, numbers of every kind.
        {{"quote \"k\"", "v\\\n"},
         {"\x01 ctl", "a\u2028b"},
         {"i\"d", 0},
         {"nested", {{"b", {1, 2.5, nullptr, "]}"}}, {"a", true}}},
         {"big", 18446744073709551615u},
         {"neg", -5},
         {"f", 60.0},
         {"\xC3\xBC", "\xC3\x9F"}},
    };
    // The quotes in the id make the entry's own members need escaping too, not just the item's.
    const Entry entry{"id \"1\"", "vault", "", 1234, false, false, 0};
    for (const json& item : items) {
        PlainItem plain(item.dump(), item);
        ListedItem listed(entry, plain);
        // The library keeps keys sorted, so the assignments replace or insert members at their
        // sorted place: "co", "coll", "id", "idx", "updated", "z".
        json expected = item;
        expected["id"] = entry.id;
        expected["coll"] = entry.coll;
        expected["updated"] = entry.updated;
        std::string text;
        listed.appendText(text);
        EXPECT_EQ(text, expected.dump()) << item.dump();
        EXPECT_EQ(listed.value(), expected) << item.dump();
    }
}

TEST(PlainItem, ReadsObjectsOnlyAndTheirTextFields) {
    for (const char* notAnItem : {"[1]", "\"text\"", "{", ""}) {
        EXPECT_FALSE(PlainItem::read(notAnItem)) << notAnItem;
    }
    // Spaces and \u escapes in the sealed text: kept as the compact dump.
    auto item = PlainItem::read(R"({ "title" : "A \"q\" \u00e9", "n": 2, "list": ["title"] })");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), R"({"list":["title"],"n":2,"title":"A \"q\" é"})");
    EXPECT_EQ(item->field("title"), "A \"q\" é");
    // A number or a list reads as empty text, the same answer as for an absent key.
    EXPECT_EQ(item->field("n"), "");
    EXPECT_EQ(item->field("list"), "");
    EXPECT_EQ(item->field("absent"), "");
    EXPECT_FALSE(item->totp());

    const Entry entry{"e1", "vault", "", 5, false, false, 0};
    EXPECT_EQ(ListedItem(entry, *item).field("id"), "e1");
    EXPECT_EQ(ListedItem(entry, *item).field("coll"), "vault");
    EXPECT_EQ(ListedItem(entry, *item).field("title"), "A \"q\" é");
}

TEST(PlainItem, KeepsTheCodeParametersOfTotpItems) {
    auto totp = PlainItem::read(
        R"({"t":"totp","secret":"JBSW","period":60.0,"digits":8.5,"algo":"SHA256"})");
    ASSERT_TRUE(totp && totp->totp() && totp->totp()->key);
    EXPECT_EQ(totp->totp()->period, 60);
    // 8.5 is not a whole number, so the default of 6 digits applies.
    EXPECT_EQ(totp->totp()->digits, 6);
    const totp::Time at(std::chrono::seconds(1234567890));
    // `code` takes digits and period as arguments, so 8 digits are asked for here although the
    // item itself reads as 6.
    EXPECT_EQ(totp->totp()->key->code(8, 60, at), totp::code("JBSW", 8, 60, "SHA256", at));
    EXPECT_NE(totp->totp()->key->code(8, 60, at), totp::code("JBSW", 8, 60, "SHA1", at));
    // A TOTP item with an unreadable secret still has its parameters, just no key; an item of
    // another type has no parameters at all.
    EXPECT_FALSE(PlainItem::read(R"({"t":"totp","secret":"not base32!"})")->totp()->key);
    EXPECT_FALSE(PlainItem::read(R"({"t":"login","secret":"JBSW"})")->totp());
}

// Integer members read by the rule the code parameters read by.
TEST(PlainItem, IntegerMembersAreWholeNumbersWithin64Bits) {
    auto item = PlainItem::read(
        R"({"a":7,"b":60.0,"c":8.5,"d":"9","e":-9223372036854775808,"f":9223372036854775808,"g":1e3,"h":null})");
    ASSERT_TRUE(item);
    // "e" is the lowest 64-bit value and still reads; "f" is 9223372036854775808, one above the
    // highest, and does not. 1e3 counts as the whole number 1000.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"a", 7},
        {"b", 60},
        {"c", std::nullopt},
        {"d", std::nullopt},
        {"e", INT64_MIN},
        {"f", std::nullopt},
        {"g", 1000},
        {"h", std::nullopt},
        {"absent", std::nullopt},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(item->integer(key), expected) << key;
    }
}

}  // namespace
