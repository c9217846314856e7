#include "format/compact_json.h"

#include <gtest/gtest.h>

#include <random>

#include "format/outside_json.h"
#include "support/random_damage.h"
#include "vault/plain_item.h"

namespace {

using nlohmann::json;

// The definition the fast check must meet: the text is an object that the
// library writes back exactly as it is.
bool libraryKeepsIt(const std::string& text) {
    json value = format::parseOutsideJson(text);
    return value.is_object() && value.dump() == text;
}

// The fast check may refuse what the library would keep (floats, long
// integers, escaped keys, deep nesting), but never keep what it would change;
// and the item read is the library's either way.
void expectAgreement(const std::string& text) {
    if (compact::isCompactObject(text)) {
        EXPECT_TRUE(libraryKeepsIt(text)) << "kept but changed by the library: " << text;
    }
    json value = format::parseOutsideJson(text);
    auto item = PlainItem::read(text);
    if (value.is_object()) {
        ASSERT_TRUE(item) << text;
        EXPECT_EQ(item->text(), value.dump()) << text;
    } else {
        EXPECT_FALSE(item) << text;
    }
}

TEST(CompactJson, KeepsExactlyTheLibrarysOwnForm) {
    // What the fast check keeps; and what it refuses although the library
    // would write it back unchanged (read the slow way, with the same result).
    enum Outcome { kept, changed, refusedButSame };
    constexpr size_t depth = format::maximumJsonDepth;
    const struct {
        std::string text;
        Outcome outcome;
    } cases[] = {
        {R"({})", kept},
        {R"({"a":1,"b":[true,false,null,{},[]],"c":{"d":"e"}})", kept},
        {R"({"t":"login","title":"Почта 😀","n":-12})", changed},  // keys out of order
        {R"({"n":-12,"t":"login","title":"Почта 😀"})", kept},
        {R"({"a":1,"a":2})", changed},
        {R"({"B":1,"a":2,"é":3})", kept},
        {R"({"a":1, "b":2})", changed},
        {" {\"a\":1}", changed},
        {"{\"a\":1}\n", changed},
        // Escapes: the short forms, \u00XX in lower case for the other controls, nothing else.
        {R"({"s":"q\"b\\n\nr\rt\tb\bf\f"})", kept},
        {"{\"s\":\"\\u0001\\u001f\x7f\"}", kept},
        {R"({"s":"\u007f"})", changed},
        {R"({"s":"\u001F"})", changed},
        {R"({"s":"\u0008"})", changed},
        {R"({"s":"\u00e9"})", changed},
        {R"({"s":"a\/b"})", changed},
        {R"({"s":"\ud83d\ude00"})", changed},
        {R"({"k\"ey":1})", refusedButSame},
        {"{\"s\":\"raw\x01\"}", changed},
        {"{\"s\":\"\xc3\x28\"}", changed},
        {"{\"s\":\"\xed\xa0\x80\"}", changed},
        {"{\"s\":\"\xf4\x90\x80\x80\"}", changed},
        {"{\"\xc3\xa9\":\"\xe2\x80\xa8\"}", kept},
        // Numbers: integers as the library writes them, of at most 18 digits.
        {R"({"big":999999999999999999,"m":-1,"n":0})", kept},
        {R"({"n":-0})", changed},
        {R"({"n":007})", changed},
        {R"({"n":1234567890123456789})", refusedButSame},
        {R"({"n":18446744073709551615})", refusedButSame},
        {R"({"n":1.5})", refusedButSame},
        {R"({"n":60.0})", refusedButSame},
        {R"({"n":1e3})", changed},
        {R"({"n":-})", changed},
        // Not one object.
        {R"([1])", changed},
        {R"("text")", changed},
        {R"({"a":1}{})", changed},
        {R"({"a":1)", changed},
        {R"({"a":tru})", changed},
        {"", changed},
        // Nesting: to the one bound (the object is a level), beyond it, and far beyond.
        {R"({"a":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}", kept},
        {R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}", changed},
        {R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}", changed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact::isCompactObject(c.text), c.outcome == kept) << c.text;
        EXPECT_EQ(libraryKeepsIt(c.text), c.outcome != changed) << c.text;
        expectAgreement(c.text);
    }
}

// Random damage to items in the library's own form: whatever the fast check
// keeps, the library keeps too, and the item read is the library's.
TEST(CompactJson, AgreesWithTheLibraryOnDamagedItems) {
    const std::string seeds[] = {
        json{{"t", "login"},
             {"title", "Банк №1"},
             {"user", "me@example.com"},
             {"pass", "x\"y\\z\n\x01"},
             {"tags", {"a", 1, -2, true, nullptr}},
             {"n", 30}}
            .dump(),
        json{{"t", "totp"}, {"secret", "JBSWY3DPEHPK3PXP"}, {"digits", 6}, {"nested", {{"k", {}}}}}
            .dump(),
    };
    const char alphabet[] = "{}[]\",:\\-0123456789.eEtrufalsnbu \n\x7f\x80\xbf\xc3\xe2\xf0\x01";
    std::mt19937 random(11);
    for (int round = 0; round < 20000 && !HasFailure(); ++round) {
        std::string text = seeds[round % 2];
        EXPECT_TRUE(compact::isCompactObject(text));
        damageRandomly(text, random, {alphabet, sizeof alphabet - 1});
        expectAgreement(text);
    }
}

}  // namespace
