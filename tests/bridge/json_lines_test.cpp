#include "bridge/json_lines.h"

#include <gtest/gtest.h>

using nlohmann::json;

TEST(JsonLines, KeepsTheIdOfAnyObjectLine) {
    auto request = readRequestLine(R"({"id": 7, "method": "state"})");
    ASSERT_TRUE(request.id);
    EXPECT_EQ(*request.id, 7);
    EXPECT_EQ(request.message["method"], "state");

    request = readRequestLine(R"({"id": "x", "method": 3})");
    EXPECT_EQ(request.id, json("x"));
}

TEST(JsonLines, LinesThatAreNotJsonBecomeNull) {
    for (const char* line : {"", "{", "not json", "{\"id\": 1", "\"\xFF\""}) {
        auto request = readRequestLine(line);
        EXPECT_FALSE(request.id) << line;
        EXPECT_TRUE(request.message.is_null()) << line;
    }
    EXPECT_FALSE(readRequestLine("[1, 2]").id);
}

TEST(JsonLines, RepliesCarryValueOrErrorAndEndWithOneNewline) {
    EXPECT_EQ(replyLine(json(3), Answer::success()), "{\"id\":3,\"value\":null}\n");
    EXPECT_EQ(replyLine(json(3), Answer::success({{"a", 1}})), "{\"id\":3,\"value\":{\"a\":1}}\n");
    EXPECT_EQ(replyLine(std::nullopt, Answer::failure(Message::BadMessage)),
              "{\"error\":\"bad message\"}\n");
    std::string multiline = replyLine(json(1), Answer::success("a\nb"));
    EXPECT_EQ(multiline.find('\n'), multiline.size() - 1);
}

TEST(JsonLines, EventsNeverThrowOnBadText) {
    std::string line = eventLine("state", {{"title", "x\xC3("}});
    EXPECT_FALSE(json::parse(line, nullptr, false).is_discarded());
    EXPECT_EQ(eventLine("state", json::object()), "{\"event\":\"state\",\"value\":{}}\n");
}
