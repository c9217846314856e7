#include "format/outside_json.h"

#include <gtest/gtest.h>

#include <string>

using format::maximumJsonDepth;
using format::parseOutsideJson;
using format::readOutsideJson;
using nlohmann::json;

namespace {

// `depth` arrays, one inside the other, holding 1.
std::string nestedArrays(size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

}  // namespace

TEST(OutsideJson, NestingUpToTheBoundIsReadAsNlohmannDoes) {
    const std::string within = nestedArrays(maximumJsonDepth);
    const std::string mixed = R"({"a":[{"b":)" + nestedArrays(maximumJsonDepth - 3) + "}]}";
    for (const std::string& text : {within, mixed, std::string(R"({"s":"[[[[[[[[[[[[[[[["})")}) {
        auto read = readOutsideJson(text);
        EXPECT_TRUE(read.ok()) << text;
        EXPECT_EQ(read.value, json::parse(text)) << text;
    }
    // Brackets inside strings are text, not nesting.
    const std::string quoted = "\"" + std::string(100000, '[') + "\"";
    EXPECT_EQ(parseOutsideJson(quoted), json(std::string(100000, '[')));
}

TEST(OutsideJson, DeeperNestingIsRefusedWithoutOverflowingTheStack) {
    for (size_t depth : {size_t(maximumJsonDepth) + 1, size_t(200000)}) {
        const std::string deep = nestedArrays(depth);
        EXPECT_TRUE(parseOutsideJson(deep).is_discarded()) << depth;

        // The rest of a message is still read, so that it can be answered by its id.
        auto read = readOutsideJson(R"({"id":7,"args":{"item":)" + deep + "}}");
        EXPECT_TRUE(read.tooDeep);
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(read.value["id"], 7);
        json copy = read.value;  // bounded, so copying and writing are safe
        EXPECT_FALSE(copy.dump().empty());
    }
    EXPECT_TRUE(parseOutsideJson("{\"a\":").is_discarded());
    EXPECT_FALSE(readOutsideJson("{\"a\":").tooDeep);
}
