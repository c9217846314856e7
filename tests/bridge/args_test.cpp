/*
 * Checks that the readers of message arguments answer a missing or wrongly typed value with an
 * empty value or the caller's default instead of failing.
 */
#include "bridge/args.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

TEST(Args, TextIsEmptyUnlessText) {
    json args = {{"s", "abc"}, {"n", 5}, {"z", nullptr}, {"o", json::object()}};
    EXPECT_EQ(textArg(args, "s"), "abc");
    for (const char* key : {"n", "z", "o", "missing"}) {
        EXPECT_EQ(textArg(args, key), "") << key;
    }
    // An array that contains "s" is not an object with the key "s".
    EXPECT_EQ(textArg(json::array({"s"}), "s"), "");
}

// 20 is the default, so it marks a refused value. 30.0 passes because nothing is lost, while 1e300
// and 2^64 - 1 do not fit int64_t.
TEST(Args, IntegerTakesOnlyWholeNumbers) {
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
        {18446744073709551615ull, 20},
        {json::array(), 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intArg({{"length", c.value}}, "length", 20), c.expected) << c.value.dump();
    }
    EXPECT_EQ(intArg(json::object(), "length", 20), 20);
}

// The defaults oppose what a loose reading would give: 0 or "false" taken as false would show
// against the default true.
TEST(Args, BooleanTakesOnlyBooleans) {
    json args = {{"f", false}, {"t", true}, {"s", "false"}, {"n", 0}};
    EXPECT_FALSE(boolArg(args, "f", true));
    EXPECT_TRUE(boolArg(args, "t", false));
    EXPECT_TRUE(boolArg(args, "s", true));
    EXPECT_TRUE(boolArg(args, "n", true));
    EXPECT_FALSE(boolArg(args, "missing", false));
}

TEST(Args, ObjectDefaultsToEmpty) {
    json args = {{"item", {{"t", "login"}}}, {"list", json::array()}};
    EXPECT_EQ(objectArg(args, "item"), json({{"t", "login"}}));
    EXPECT_EQ(objectArg(args, "list"), json::object());
    EXPECT_EQ(objectArg(args, "missing"), json::object());
}
