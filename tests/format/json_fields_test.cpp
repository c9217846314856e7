/*
 * Checks lenient reading of fields from a JSON object: a missing key or a value of the wrong type
 * gives a default, never an exception or a conversion. Text and objects default to empty, while
 * integers and booleans take the caller's fallback.
 */
#include "format/json_fields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace format;

TEST(JsonFields, TextIsEmptyUnlessText) {
    json args = {{"s", "abc"}, {"n", 5}, {"z", nullptr}, {"o", json::object()}};
    EXPECT_EQ(textField(args, "s"), "abc");
    for (const char* key : {"n", "z", "o", "missing"}) {
        EXPECT_EQ(textField(args, key), "") << key;
    }
    // An array holding the text "s" has no field "s", so a non-object also reads as empty.
    EXPECT_EQ(textField(json::array({"s"}), "s"), "");
}

TEST(JsonFields, IntegerTakesOnlyWholeNumbers) {
    // The fallback is 20, so 20 means refused. 30.0 is whole and passes; 2.5 is not. The double
    // -2^63 is exactly INT64_MIN, but 2^63 is one past INT64_MAX and must be refused before any
    // cast.
    struct Case {
        json value;
        int64_t expected;
    } cases[] = {
        {32, 32},
        {-3, -3},
        {0, 0},
        {30.0, 30},
        {2.5, 20},
        {"20", 20},
        {true, 20},
        {nullptr, 20},
        {1e300, 20},
        {-9223372036854775808.0, INT64_MIN},
        {9223372036854775808.0, 20},
        {18446744073709551615ull, 20},
        {json::array(), 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integerField({{"length", c.value}}, "length", 20), c.expected) << c.value.dump();
    }
    EXPECT_EQ(integerField(json::object(), "length", 20), 20);
}

TEST(JsonFields, BooleanTakesOnlyBooleans) {
    json args = {{"f", false}, {"t", true}, {"s", "false"}, {"n", 0}};
    EXPECT_FALSE(booleanField(args, "f", true));
    EXPECT_TRUE(booleanField(args, "t", false));
    EXPECT_TRUE(booleanField(args, "s", true));
    EXPECT_TRUE(booleanField(args, "n", true));
    EXPECT_FALSE(booleanField(args, "missing", false));
}

TEST(JsonFields, ObjectDefaultsToEmpty) {
    json args = {{"item", {{"t", "login"}}}, {"list", json::array()}};
    EXPECT_EQ(objectField(args, "item"), json({{"t", "login"}}));
    EXPECT_EQ(objectField(args, "list"), json::object());
    EXPECT_EQ(objectField(args, "missing"), json::object());
}
