/*
 * Holds readJson to nlohmann's parser as the reference: the same text must give the same value
 * with the same JSON types, or be discarded by both. Hand-picked inputs cover known edges and
 * randomly damaged items cover the rest, both through one comparison helper. Nesting beyond 64
 * levels is the exception, where readJson refuses text that is otherwise well formed.
 */
#include "format/json_reader.h"
#include "support/random_damage.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using nlohmann::json;

// Same value and same JSON types throughout (1 and 1u compare equal otherwise).
bool identical(const json& a, const json& b) {
    if (a.type() != b.type() || a.is_discarded() != b.is_discarded()) {
        return false;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        // Walking one side is enough: the sizes are equal and keys are unique, so if each key of a
        // is found in b, b has no others.
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !identical(*it, *other)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (!identical(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    // A discarded value does not compare equal even to another discarded one, so two refusals need
    // their own check to count as agreement.
    return a.is_discarded() || a == b;
}

void expectSameAsNlohmann(const std::string& text) {
    // The false turns exceptions off, so malformed text yields a discarded value that can be
    // compared like any other outcome.
    json expected = json::parse(text, nullptr, false);
    json actual = readJson(text);
    EXPECT_TRUE(identical(actual, expected))
        << "input: " << text
        << "\nexpected: " << (expected.is_discarded() ? "discarded" : expected.dump())
        << "\nactual: " << (actual.is_discarded() ? "discarded" : actual.dump());
}

// No expected values are listed, since nlohmann supplies them. For example, 99999999999999999999
// does not fit 64 bits and becomes a floating-point number, a type readJson must match.
TEST(JsonReader, AgreesWithNlohmannOnHandPickedInput) {
    const char* inputs[] = {
        R"({"t":"login","title":"Почта","pass":"p\"a\\s\/s\n\t\r\b\f","n":0,"m":-0,"k":-12})",
        R"( { "a" : [ 1 , true , false , null , { } , [ ] ] } )",
        R"({"a":1,"a":2})",
        R"({"big":123456789012345678,"bigger":1234567890123456789,"huge":99999999999999999999})",
        R"({"neg":-9223372036854775808,"f":1.5,"e":1e3,"E":-2E-2})",
        R"({"u":"\u00e9\ud83d\ude00","bad":"\ud800"})",
        R"({"emoji":"😀","cjk":"漢字","mixed":"a\u0000b"})",
        R"("just text")",
        "42",
        "-",
        "01",
        "1.",
        ".5",
        "+1",
        "[1,]",
        "{\"a\":1,}",
        "{,}",
        "{\"a\" 1}",
        "[1 2]",
        "nul",
        "truex",
        "",
        "   ",
        "{\"a\":\"\x01\"}",
        "\"tab\there\"",
        "\"\xc3\x28\"",
        "\"\xe0\x80\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf0\x9f\x98\"",
        "\"\xc0\xaf\"",
        "\xef\xbb\xbf{\"bom\":1}",
        "{\"a\":1} x",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
        "\"\\x\"",
        "{\"a\":tru}",
        "[-]",
        "[-a]",
        "\"\x7f\"",
    };
    for (const char* input : inputs) {
        expectSameAsNlohmann(input);
    }
}

// A sealed item nested deeper than outside JSON may be is not read at all.
TEST(JsonReader, RefusesNestingBeyondTheBound) {
    // Exactly 64 levels must still agree with nlohmann; one more pair of brackets, 65, is
    // discarded.
    const std::string deepest = std::string(64, '[') + std::string(64, ']');
    expectSameAsNlohmann(deepest);
    EXPECT_TRUE(readJson("[" + deepest + "]").is_discarded());
    EXPECT_TRUE(readJson(std::string(200000, '[') + std::string(200000, ']')).is_discarded());
}

// Random damage to real item JSON: every outcome must be nlohmann's.
TEST(JsonReader, AgreesWithNlohmannOnDamagedItems) {
    const std::string seeds[] = {
        json{{"t", "login"},
             {"title", "Банк №1"},
             {"user", "me@example.com"},
             {"pass", "x\"y\\z"},
             {"tags", {"a", 1, -2, true, nullptr}},
             {"n", 30}}
            .dump(),
        json{{"t", "totp"}, {"secret", "JBFHX9CSUMMI2IFV"}, {"digits", 6}, {"nested", {{"k", {}}}}}
            .dump(),
    };
    const char alphabet[] = "{}[]\",:\\-0123456789.eEtrufalsn \n\x80\xbf\xc3\xe2\xf0\x01 u";
    // The fixed seed replays the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        // Each round starts from a fresh copy, so damage does not pile up from one round to the
        // next.
        std::string text = seeds[round % 2];
        // The length leaves out the literal's closing zero byte.
        damageRandomly(text, random, {alphabet, sizeof alphabet - 1});
        expectSameAsNlohmann(text);
        // Stops at the first mismatch so that one fault does not print thousands of reports.
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
