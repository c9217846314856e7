/*
 * Checks the bridge's line format in both directions: request lines are parsed into an id and a
 * message without failing on bad input, and replies and events are written as one JSON object per
 * line. The writing functions return pieces, so the tests compare what joined() makes of them.
 */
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
    // The last case is a quoted string whose only byte cannot occur in UTF-8, so it fails although
    // its JSON syntax is fine.
    for (const char* line : {"", "{", "not json", "{\"id\": 1", "\"\xFF\""}) {
        auto request = readRequestLine(line);
        EXPECT_FALSE(request.id) << line;
        EXPECT_TRUE(request.message.is_null()) << line;
    }
    EXPECT_FALSE(readRequestLine("[1, 2]").id);
}

TEST(JsonLines, RepliesCarryValueOrErrorAndEndWithOneNewline) {
    const auto written = format::JsonText::of("{\"a\":1}");
    const struct {
        std::optional<json> id;
        Answer answer;
        std::string line;
    } cases[] = {
        {json(3), Answer::success(), "{\"id\":3,\"value\":null}\n"},
        {json(3), Answer::success({{"a", 1}}), "{\"id\":3,\"value\":{\"a\":1}}\n"},
        {json("x"), Answer::successText(written), "{\"id\":\"x\",\"value\":{\"a\":1}}\n"},
        {std::nullopt, Answer::successText(written), "{\"value\":{\"a\":1}}\n"},
        {std::nullopt, Answer::failure(Message::badMessage), "{\"error\":\"bad message\"}\n"},
        {json(2), Answer::failure(Message::badMessage), "{\"error\":\"bad message\",\"id\":2}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replyLine(c.id, c.answer).joined(), c.line);
    }
    // The break inside the value has to be written as an escape; a raw one would be found first
    // and split the reply in two.
    std::string multiline = replyLine(json(1), Answer::success("a\nb")).joined();
    EXPECT_EQ(multiline.find('\n'), multiline.size() - 1);
}

TEST(JsonLines, EventsNeverThrowOnBadText) {
    // 0xC3 opens a two-byte sequence that ( cannot finish, which nlohmann's dump() throws on by
    // default.
    std::string line = eventLine("state", {{"title", "x\xC3("}}).joined();
    EXPECT_FALSE(json::parse(line, nullptr, false).is_discarded());
    EXPECT_EQ(eventLine("state", json::object()).joined(), "{\"event\":\"state\",\"value\":{}}\n");
    auto pieces = format::JsonText::of("{\"items\":");
    pieces.append(std::make_shared<const std::string>("[1,2]")).append(std::string("}"));
    EXPECT_EQ(eventLine("state", pieces).joined(),
              "{\"event\":\"state\",\"value\":{\"items\":[1,2]}}\n");
}
