// The hub protocol's shapes: the exact bytes each encoder writes (what the
// other side of the wire reads), and the client's decoders reading back what
// the hub wrote.

#include "format/hub_wire.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// Each encoder's result is compared as dumped text, so key order, escaping and omitted fields
// count as much as values. nlohmann's default object keeps its keys sorted, which is why "blob"
// comes first whatever order an encoder fills them in. The second half feeds encoded pages and
// push results back through the decoders.
TEST(HubWire, EncodersWriteTheProtocolsBytes) {
    const RemoteItem item{"a", 4, 17, true, "x"};
    // The second item has an empty blob and a time of -1, and both still appear in the bytes: an
    // encoder may not drop them as if they were unset.
    const wire::PullPage reset{{item, {"b", 5, -1, false, ""}}, 9, true, true};
    const std::pair<nlohmann::json, const char*> cases[] = {
        {wire::encodePulledRecord(item),
         R"({"blob":"x","deleted":true,"id":"a","seq":4,"updated":17})"},
        {wire::encodePushedRecord("a", "x", 17, false),
         R"({"blob":"x","deleted":false,"id":"a","updated":17})"},
        {wire::encodePushedHeader(R"({"v":1})", 5),
         R"({"blob":"{\"v\":1}","id":"_meta","updated":5})"},
        {wire::encodePushBody(nlohmann::json::array({1})), R"({"items":[1]})"},
        {wire::encodePullPage({{}, 3, false, false}), R"({"cursor":3,"items":[],"more":false})"},
        {wire::encodePullPage(reset),
         R"({"cursor":9,"items":[{"blob":"x","deleted":true,"id":"a","seq":4,"updated":17},)"
         R"({"blob":"","deleted":false,"id":"b","seq":5,"updated":-1}],"more":true,"reset":true})"},
        {wire::encodePushReply({{"a", 5}, {"_meta", 6}}),
         R"({"results":[{"id":"a","seq":5},{"id":"_meta","seq":6}]})"},
        {wire::encodeRegisterRequest({"ann", "key", "AB-CD", "Desk"}),
         R"({"device":"Desk","invite":"AB-CD","login":"ann","password":"key"})"},
        {wire::encodeLoginRequest({"ann", "key", "Desk"}),
         R"({"device":"Desk","login":"ann","password":"key"})"},
        {wire::encodeRedeemRequest({"A1B2", "Desk"}), R"({"code":"A1B2","device":"Desk"})"},
        {wire::encodeLoginRequest({"ann", std::nullopt, std::nullopt}), R"({"login":"ann"})"},
        {wire::encodeAccountReply({"t0k", "ann@example.org"}),
         R"({"email":"ann@example.org","token":"t0k"})"},
        {wire::encodeErrorReply("Сервер \"занят\""), R"({"error":"Сервер \"занят\""})"},
    };
    for (const auto& [encoded, bytes] : cases) {
        EXPECT_EQ(encoded.dump(), bytes);
    }

    // The cursor read back has to be the page's own, 9 and 1 for the first two, and not the 77
    // passed beside the body. The encoder leaves "reset" out when it is false, as the bytes above
    // show, so the decoder must take a missing one as false.
    for (const wire::PullPage& page :
         {reset, wire::PullPage{{item}, 1, false, false}, wire::PullPage{}}) {
        const wire::PullPage read = wire::decodePullPage(wire::encodePullPage(page), 77);
        EXPECT_EQ(read.items, page.items);
        EXPECT_EQ(read.cursor, page.cursor);
        EXPECT_EQ(read.more, page.more);
        EXPECT_EQ(read.reset, page.reset);
    }
    const auto results = wire::decodePushReply(wire::encodePushReply({{"a", 5}, {"b", 6}}));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].id, "b");
    EXPECT_EQ(results[1].seq, 6);
}

// The hub reads each field of an account body as the text given, or none
// when it is missing or not a text; its own rules judge the texts.
TEST(HubWire, AccountBodiesBothWays) {
    // The four texts all differ, so two fields swapped in either direction would fail a
    // comparison.
    const wire::RegisterRequest full{"ann", "key", "AB-CD", "Desk"};
    const auto read = wire::decodeRegisterRequest(wire::encodeRegisterRequest(full));
    EXPECT_EQ(read.login, full.login);
    EXPECT_EQ(read.password, full.password);
    EXPECT_EQ(read.invite, full.invite);
    EXPECT_EQ(read.device, full.device);
    // An empty text is still a text and comes through as given, while a number or a null counts as
    // no value. The extra "code" key does not disturb the read.
    const auto login = wire::decodeLoginRequest(
        nlohmann::json{{"login", ""}, {"password", 5}, {"device", nullptr}, {"code", "x"}});
    EXPECT_EQ(login.login, "");
    EXPECT_FALSE(login.password);
    EXPECT_FALSE(login.device);
    const auto redeem = wire::decodeRedeemRequest(wire::encodeRedeemRequest({"A1B2", "Desk"}));
    EXPECT_EQ(redeem.code, "A1B2");
    EXPECT_EQ(redeem.device, "Desk");
    // A body that is not an object at all gives no code instead of throwing.
    EXPECT_FALSE(wire::decodeRedeemRequest(nlohmann::json::array()).code);

    const auto account = wire::decodeAccountReply(wire::encodeAccountReply({"t0k", "a@b"}));
    EXPECT_EQ(account.token, "t0k");
    EXPECT_EQ(account.email, "a@b");
    // Unlike the request fields, a token of the wrong type reads as an empty text. The error text
    // below follows the same rule.
    EXPECT_EQ(wire::decodeAccountReply(nlohmann::json{{"token", 5}}).token, "");
    EXPECT_EQ(wire::decodeErrorReply(wire::encodeErrorReply("Нет")), "Нет");
    EXPECT_EQ(wire::decodeErrorReply(nlohmann::json{{"error", 42}}), "");
}

TEST(HubWire, PullQueryBothWays) {
    // The two targets fix which parameters may be left out: "since" is written even at 0, "limit"
    // only when it has a value, and "seen" is dropped at 0.
    EXPECT_EQ(wire::encodePullTarget("vault", {42, 500, 0}), "/v1/sync/vault?since=42&limit=500");
    EXPECT_EQ(wire::encodePullTarget("totp", {0, std::nullopt, 7}), "/v1/sync/totp?since=0&seen=7");

    const auto read =
        wire::decodePullQuery({{"since", "5"}, {"limit", "20"}, {"seen", "3"}, {"x", "y"}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->since, 5);
    EXPECT_EQ(read->limit, 20);
    EXPECT_EQ(read->seen, 3);
    // A query with no parameters is valid and means since 0, no limit and seen 0. That differs
    // from a refused query, which returns nothing.
    const auto none = wire::decodePullQuery({});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->since, 0);
    EXPECT_FALSE(none->limit);
    EXPECT_EQ(none->seen, 0);
    // One bad value refuses the whole query instead of falling back to a default. An empty "limit"
    // is refused too, though a missing one is fine.
    for (const auto& [key, value] :
         std::map<std::string, std::string>{{"since", "-1"}, {"limit", ""}, {"seen", "1.5"}}) {
        EXPECT_FALSE(wire::decodePullQuery({{key, value}})) << key << "=" << value;
    }
    // The number must fill the whole value: a parser that stopped at the first character it could
    // not use would accept this as 5.
    EXPECT_FALSE(wire::decodePullQuery({{"since", "5 "}}));
}

}  // namespace
