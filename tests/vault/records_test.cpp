/*
 * Checks the text form of the store: decoding it, encoding it back, and what counts as readable.
 * Most inputs are a valid store with one spot altered, put together by `storeWith` and `replaced`.
 * `decodeStored` is held to the result of `decodeStoredJson`, the reading by the JSON library,
 * while `readWrittenStore` may decline a text but must agree with the library where it answers.
 */
#include "vault/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// The order of the keys and the absence of spaces matter in both constants: a later test requires
// `readWrittenStore` to take the store built from them.
const char* const metaJson =
    R"({"v":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA==","iter":600000,"check":"v1.x","updated":5})";
const char* const entryJson =
    R"({"id":"a1","coll":"vault","blob":"v1.y","updated":7,"deleted":false,"dirty":true,"seq":3})";

// An empty `meta` leaves the key out, whereas "null" writes it with a null value, and the tests
// tell the two apart. An empty `entry` gives an empty array.
std::string storeWith(const std::string& meta, const std::string& entry,
                      const std::string& cursors = R"({"vault":4})") {
    std::string text = "{";
    if (!meta.empty()) {
        text += R"("meta":)" + meta + ",";
    }
    return text + R"("entries":[)" + entry + R"(],"cursors":)" + cursors + "}";
}

// Changes the first occurrence and works on its own copy of the text. If `from` does not occur,
// `find` gives `npos` and `replace` throws `std::out_of_range`, so a case whose pattern no longer
// fits fails loudly instead of testing the unaltered store.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(Records, DecodesAStoreAndEncodesItBackCompactly) {
    auto stored = decodeStored(storeWith(metaJson, entryJson));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->meta);
    EXPECT_EQ(stored->meta->iter, 600000);
    EXPECT_EQ(stored->meta->check, "v1.x");
    ASSERT_EQ(stored->entries.size(), 1u);
    EXPECT_EQ(stored->entries[0], (Entry{"a1", "vault", "v1.y", 7, false, true, 3}));
    EXPECT_EQ(stored->cursors.at("vault"), 4);

    std::string encoded = encodeStored(*stored);
    // None of the values contains a space or a newline, so one found here could come from
    // formatting alone.
    EXPECT_EQ(encoded.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(decodeStored(encoded), stored);
    // Compared as parsed values, so this check does not depend on the order of the keys.
    EXPECT_EQ(nlohmann::json::parse(encoded),
              nlohmann::json::parse(storeWith(metaJson, entryJson)));
}

TEST(Records, HeaderIsOptionalButEverythingElseIsRequiredAndTyped) {
    // The depth cases count from the outermost object: store, entries array and entry are three
    // levels, so 61 brackets in "x" reach 64 and are read, while 62 reach 65 and are refused. An
    // unknown key is thus ignored for its content but not for its depth.
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    } cases[] = {
        {"no meta", storeWith("", entryJson), true},
        {"null meta", storeWith("null", ""), true},
        {"extra keys", replaced(storeWith(metaJson, entryJson), R"("seq":3)", R"("seq":3,"x":[1])"),
         true},
        {"extra keys nested too deep",
         replaced(storeWith(metaJson, entryJson), R"("seq":3)",
                  R"("seq":3,"x":)" + std::string(65, '[') + std::string(65, ']')),
         false},
        {"no cursors", R"({"entries":[]})", false},
        {"no entries", R"({"cursors":{}})", false},
        {"entry without seq", storeWith("", replaced(entryJson, R"(,"seq":3)", "")), false},
        {"meta without v", storeWith(replaced(metaJson, R"("v":1,)", ""), ""), false},
        {"text for integer", storeWith(replaced(metaJson, "600000", R"("600000")"), ""), false},
        {"whole float for integer",
         storeWith("", replaced(entryJson, R"("updated":7)", R"("updated":7.0)")), true},
        {"fraction for integer",
         storeWith("", replaced(entryJson, R"("updated":7)", R"("updated":7.5)")), false},
        {"integer for boolean", storeWith("", replaced(entryJson, "false", "0")), false},
        {"meta not an object", storeWith("[]", ""), false},
        {"cursor not integer", storeWith("", "", R"({"vault":"4"})"), false},
        {"integer beyond 64 bits",
         storeWith("", replaced(entryJson, R"("seq":3)", R"("seq":9223372036854775808)")), false},
        {"extra keys nested to the bound",
         replaced(storeWith(metaJson, entryJson), R"("seq":3)",
                  R"("seq":3,"x":)" + std::string(61, '[') + std::string(61, ']')),
         true},
        {"extra keys one level beyond the bound",
         replaced(storeWith(metaJson, entryJson), R"("seq":3)",
                  R"("seq":3,"x":)" + std::string(62, '[') + std::string(62, ']')),
         false},
        // A repeated key counts with its last value, as in any JSON object.
        {"repeated key, last typed",
         replaced(storeWith(metaJson, entryJson), R"("seq":3)", R"("seq":"x","seq":3)"), true},
        {"repeated key, last mistyped",
         replaced(storeWith(metaJson, entryJson), R"("seq":3)", R"("seq":3,"seq":"x")"), false},
        {"repeated entries, last an array", R"({"entries":5,"cursors":{},"entries":[]})", true},
        {"repeated meta, last null", R"({"meta":[],"entries":[],"cursors":{},"meta":null})", true},
        {"repeated cursor, last integer", storeWith("", "", R"({"vault":"4","vault":4})"), true},
        {"entry not an object", storeWith("", R"([])"), false},
        {"not JSON", "{", false},
        {"not an object", "[]", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        // Just the outcome is compared: a refusal is an empty optional, not an exception, even for
        // empty or cut-off text.
        EXPECT_EQ(decodeStored(c.text).has_value(), c.readable) << c.name;
    }
    // A null header reads like an absent one.
    auto store = decodeStored(storeWith("null", ""));
    EXPECT_FALSE(store->meta);
    EXPECT_TRUE(store->entries.empty());
}

TEST(Records, EncodingWritesExactlyTheListedKeys) {
    // The unknown key is accepted on reading but not kept, so it is gone once the store is written
    // again.
    auto stored = decodeStored(
        replaced(storeWith(metaJson, entryJson), R"("seq":3)", R"("seq":3,"extra":true)"));
    ASSERT_TRUE(stored);
    auto encoded = nlohmann::json::parse(encodeStored(*stored));
    EXPECT_FALSE(encoded["entries"][0].contains("extra"));
    EXPECT_EQ(encoded["entries"][0].size(), 7u);
    EXPECT_EQ(encoded["meta"].size(), 5u);

    // Without a header the "meta" key is left out, not written as null.
    EXPECT_EQ(nlohmann::json::parse(encodeStored(Stored{})),
              nlohmann::json::parse(R"({"cursors":{},"entries":[]})"));
}

TEST(Records, HeaderAloneRoundTrips) {
    auto meta = decodeMeta(metaJson);
    ASSERT_TRUE(meta);
    EXPECT_EQ(decodeMeta(encodeMeta(*meta)), meta);
    EXPECT_EQ(nlohmann::json::parse(encodeMeta(*meta)), nlohmann::json::parse(metaJson));
    // A header with a field missing is refused whole instead of being filled with defaults.
    EXPECT_FALSE(decodeMeta(R"({"v":1})"));
    EXPECT_FALSE(decodeMeta("not json"));
    // The item tests build this same id, bar, collection label by hand to open blobs, so the two
    // have to change together.
    EXPECT_EQ(recordLabel("abc", "totp"), "abc|totp");
}

TEST(Records, TextRoundTripsThroughEscapesAndRefusesInvalidUtf8) {
    Stored stored;
    // The id mixes characters JSON must escape (quote, backslash, control characters) with ones it
    // need not (slash, DEL) and with characters of two, four and three UTF-8 bytes. The time of -1
    // and the cursor of -5 cover negative numbers.
    stored.entries.push_back(
        Entry{"q\"b\\s/n\nr\rt\tc\x01\x1f\x7f é 😀 漢", "vault", "", -1, true, false, 0});
    stored.cursors = {{"va\"ult", -5}, {"totp", 0}};
    std::string encoded = encodeStored(stored);
    EXPECT_EQ(decodeStored(encoded), stored);
    EXPECT_EQ(nlohmann::json::parse(encoded)["entries"][0]["id"], stored.entries[0].id);

    // In order: a byte UTF-8 never uses, a two-byte character cut short, an overlong form of "/",
    // a surrogate half (U+D800), and U+110000, just past the last code point.
    for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        stored.entries[0].id = bad;
        // The writer must throw here, since text it let through could not be read back as JSON.
        EXPECT_THROW(encodeStored(stored), std::invalid_argument);
    }
}

}  // namespace

// The store's fast reader takes only the form encodeStored writes; anything
// else it leaves to the JSON library, and where it reads, it reads the same.
TEST(Records, WrittenFormReadsAsTheJsonLibraryReadsIt) {
    const std::string written = storeWith(metaJson, entryJson);
    // Needed before the comparison: if both readers declined the text, two empty results would
    // also be equal.
    ASSERT_TRUE(readWrittenStore(written));
    EXPECT_EQ(readWrittenStore(written), decodeStoredJson(written));
    // Each text departs slightly from the written form. Some are still valid JSON whose meaning is
    // easy to miss: with "vault" given as 4 and then 9, the library keeps 9. The 19-digit time
    // still fits in 64 bits, the one of twenty nines does not.
    const struct {
        const char* name;
        std::string text;
    } others[] = {
        {"spaces", replaced(written, R"("seq":3)", R"("seq": 3)")},
        {"escaped id", replaced(written, R"("a1")", R"("a\u0031")")},
        {"escaped blob", replaced(written, R"("v1.y")", R"("v1.\"y")")},
        {"keys reordered",
         replaced(written, R"("deleted":false,"dirty":true)", R"("dirty":true,"deleted":false)")},
        {"repeated key", replaced(written, R"("seq":3)", R"("seq":3,"seq":4)")},
        {"extra key", replaced(written, R"("seq":3)", R"("seq":3,"x":1)")},
        {"float", replaced(written, R"("seq":3)", R"("seq":3.0)")},
        {"19 digits", replaced(written, R"("updated":7)", R"("updated":1234567890123456789)")},
        {"beyond 64 bits",
         replaced(written, R"("updated":7)", R"("updated":99999999999999999999)")},
        {"repeated cursor", storeWith(metaJson, entryJson, R"({"vault":4,"vault":9})")},
        {"null meta", storeWith("null", entryJson)},
        {"no meta", storeWith("", entryJson)},
        {"no entries", storeWith(metaJson, "")},
        {"trailing newline", written + "\n"},
        {"trailing text", written + "x"},
        {"cut short", written.substr(0, written.size() - 1)},
        {"invalid UTF-8", replaced(written, "a1", "a\xc3")},
        {"control character", replaced(written, "a1", "a\x01")},
        {"not an object", "[" + written + "]"},
    };
    for (const auto& c : others) {
        std::optional<Stored> fast = readWrittenStore(c.text);
        // Declining is allowed for each of these texts, so an empty result is not a failure here.
        // The check after it holds `decodeStored` to the library's answer either way, refusals
        // included.
        if (fast) {
            EXPECT_EQ(fast, decodeStoredJson(c.text)) << c.name;
        }
        EXPECT_EQ(decodeStored(c.text), decodeStoredJson(c.text)) << c.name;
    }
    // The forms encodeStored writes for a store without a header or entries.
    for (const Stored& stored : {Stored{}, Stored{std::nullopt, {}, {{"vault", 1}, {"totp", 2}}}}) {
        // Here the fast reader has to answer: an empty optional does not equal a store, so
        // declining its own writer's form fails.
        EXPECT_EQ(readWrittenStore(encodeStored(stored)), stored);
    }
}

// The sync's bookkeeping keys are optional: older files lack them, and a
// mistyped one reads as unknown instead of losing the whole file.
TEST(Records, TheOptionalSyncKeysRoundTripAndReadLeniently) {
    // After header, entries and cursors come hub, account, replaced and former; the last two are
    // lists.
    const Stored full{std::nullopt,      {},
                      {{"vault", 4}},    "https://hub.example",
                      "ann@example.org", {"c2FsdDE=", "c2FsdDI="},
                      {"v1.k1", "v1.k2"}};
    const std::string written = encodeStored(full);
    EXPECT_EQ(readWrittenStore(written), full);
    EXPECT_EQ(decodeStoredJson(written), full);
    // With the account alone set, the fast reader must cope with the other optional keys being
    // absent.
    const Stored partial{std::nullopt, {}, {}, "", "ann@example.org", {}};
    EXPECT_EQ(readWrittenStore(encodeStored(partial)), partial);
    // Empty optional values are not written, so a store that has none of them keeps the text it
    // had without these keys.
    EXPECT_EQ(encodeStored(Stored{}), R"({"entries":[],"cursors":{}})") << "nothing new written";

    // A mistyped value reads as empty, and a list keeps just its text elements: ["a",1,["b"],"c"]
    // gives "a" and "c", without reaching into the inner list. Of a repeated key the last value
    // counts, so hub is "y" and the final [] empties "replaced".
    const struct {
        const char* name;
        std::string text;
        Stored read;
    } lenient[] = {
        {"mistyped", R"({"entries":[],"cursors":{},"hub":7,"account":null,"replaced":{"a":1}})",
         Stored{}},
        {"odd elements", R"({"entries":[],"cursors":{},"replaced":["a",1,["b"],"c"]})",
         Stored{std::nullopt, {}, {}, "", "", {"a", "c"}}},
        {"former keys alone", R"({"entries":[],"cursors":{},"former":["k",2]})",
         Stored{std::nullopt, {}, {}, "", "", {}, {"k"}}},
        {"repeated",
         R"({"entries":[],"cursors":{},"hub":"x","hub":"y","replaced":["a"],"replaced":[]})",
         Stored{std::nullopt, {}, {}, "y", "", {}}},
    };
    for (const auto& c : lenient) {
        // Comparing the whole store also shows that a faulty optional key leaves the other fields
        // untouched.
        EXPECT_EQ(decodeStored(c.text), c.read) << c.name;
    }
}
