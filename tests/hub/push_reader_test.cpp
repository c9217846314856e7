// A push's body read as it is parsed: where it stops, and what it keeps.
// (The hub's memory under such bodies: bench/hub/push_memory.py, ctest
// hub.push_memory.)

#include "hub/push_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/hub_wire.h"
#include "format/outside_json.h"

namespace {

using Fault = hub::PushBody::Fault;

std::string repeated(const std::string& head, const std::string& element, const std::string& tail,
                     size_t bytes) {
    std::string body = head;
    for (size_t i = 0; body.size() + element.size() + tail.size() < bytes; ++i) {
        body += (i ? "," : "") + element;
    }
    return body + tail;
}

// A 16 MiB body of tiny values stops at the first record past the limit, or
// at the first value that cannot be a record: nothing of the rest is read.
TEST(HubPushReader, ManyTinyValuesStopAtTheFirstFault) {
    const size_t size = 16 << 20;
    const size_t depth = format::maximumJsonDepth;
    struct Case {
        std::string body;
        Fault fault;
        size_t maxValues;
    };
    const Case cases[] = {
        {repeated(R"({"items":[)", "{}", "]}", size), Fault::malformed, 3},  // a record without id
        {repeated(R"({"items":[)", R"({"id":"a","blob":"","updated":1})", "]}", size),
         Fault::tooManyRecords, 3 + 4 * 500},
        {repeated(R"({"items":[)", "0", "]}", size), Fault::malformed, 3},
        {repeated(R"({"items":[)", R"("")", "]}", size), Fault::malformed, 3},
        {std::string(size / 2, '[') + std::string(size / 2, ']'), Fault::malformed, depth + 1},
        {R"({"items":[{"id":"a","blob":"","updated":1,"x":)" + std::string(size / 2, '[') +
             std::string(size / 2, ']') + "}]}",
         Fault::malformed, depth + 4},  // nested past what a push has
    };
    for (const auto& c : cases) {
        const auto read = hub::readPush(c.body, {});
        EXPECT_EQ(read.fault, c.fault) << c.body.substr(0, 60);
        EXPECT_LE(read.valuesRead, c.maxValues) << c.body.substr(0, 60);
        EXPECT_TRUE(read.items.empty());
    }
}

TEST(HubPushReader, RecordsAsAParsedTreeWouldGiveThem) {
    const auto read = hub::readPush(
        R"({"other":{"a":[1,{"b":2}]},"items":[)"
        R"({"id":"a","blob":"x\u0000y","updated":-3,"deleted":true,"extra":[1,2]},)"
        R"({"updated":"late","id":"b","blob":"z","updated":18446744073709551615,"updated":7},)"
        R"({"id":"c","blob":"","updated":2.0}]})",
        {});
    ASSERT_EQ(read.fault, Fault::none);
    ASSERT_EQ(read.items.size(), 3u);
    EXPECT_EQ(read.items[0].id, "a");
    EXPECT_EQ(read.items[0].blob, std::string("x\0y", 3));
    EXPECT_EQ(read.items[0].updated, -3);
    EXPECT_TRUE(read.items[0].deleted);
    EXPECT_EQ(read.items[1].updated, 7);  // the last of a repeated key
    EXPECT_FALSE(read.items[1].deleted);
    EXPECT_EQ(read.items[2].updated, 2);  // a whole number, though written as a fraction

    struct Case {
        std::string body;
        Fault fault;
    };
    const Case refused[] = {
        {R"({})", Fault::malformed},
        {R"({"items":[]} x)", Fault::malformed},
        {R"({"items":[{"id":"a","blob":"x","updated":1,"deleted":null}]})", Fault::malformed},
        {R"({"items":[{"id":"a","blob":{"x":1},"updated":1}]})", Fault::malformed},
        {R"({"items":[{"id":"_meta","blob":"x","updated":1}]})", Fault::malformed},
        {R"({"items":[{"id":"a","blob":"xxxxx","updated":1}]})", Fault::recordTooLarge},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(hub::readPush(c.body, {500, 128, 4, false}).fault, c.fault) << c.body;
    }
    EXPECT_EQ(hub::readPush(R"({"items":[]})", {}).fault, Fault::none);
}

// What the client writes is what the hub reads: a tombstone, a live record
// and the header, which has no "deleted".
TEST(HubPushReader, ReadsTheClientsRecords) {
    const auto body = wire::encodePushBody(nlohmann::json::array(
        {wire::encodePushedRecord("a", "v1.x", 12, true),
         wire::encodePushedRecord("b", "", -4, false), wire::encodePushedHeader("{}", 7)}));
    const auto read = hub::readPush(body.dump(), {});
    ASSERT_EQ(read.fault, Fault::none);
    const std::vector<RemoteItem> expected = {
        {"a", 0, 12, true, "v1.x"}, {"b", 0, -4, false, ""}, {"_meta", 0, 7, false, "{}"}};
    EXPECT_EQ(read.items, expected);
}

}  // namespace
