/*
 * Checks what HubClient puts on the wire and how it reads what comes back, over real connections
 * to a TestHub. A typical test sets up hub data or scripts a reply, makes a call, then compares
 * the result with expected values and the request with the hub's log. Two failure styles are
 * checked side by side: call and the operations that return parsed replies throw a VaultError,
 * while data reports status 0 with no bytes. Where a connection must not be used at all, the proof
 * is that the hub's log stays empty or does not grow. The last two tests cover which addresses may
 * be used without TLS.
 */
#include "sync/hub_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "format/messages.h"
#include "support/test_hub.h"
#include "vault/crypto.h"
#include "vault/failure_of.h"
#include "vault/vault_error.h"

using nlohmann::json;

namespace {

// The lambda takes unsigned char because std::toupper has undefined behaviour for negative values,
// which a plain char may hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// GoogleTest builds a new fixture for each test, so scripts, accounts and the request log start
// empty and indexes such as seen[0] count from the test's own first request.
class HubClientTest : public ::testing::Test {
  protected:
    // Must stay above client: members are initialised in declaration order, and client's
    // initialiser reads this hub's address and fingerprint.
    testhub::TestHub hub;
    HubClient client{hub.url(), hub.fingerprint()};
};

TEST_F(HubClientTest, TokenGoesInAuthorizationOnlyWhenSet) {
    // No count is given, so the script keeps answering and serves both calls below.
    hub.script("GET", "/v1/x", 200, "{}");
    client.call("GET", "/v1/x");
    client.setToken("tok en/+=");
    client.call("GET", "/v1/x");
    const auto seen = hub.received();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("authorization"));
    EXPECT_EQ(seen[1].headers.at("authorization"), "Bearer tok en/+=");
}

// A line break ends an HTTP header line, so this token would turn its second half into a header of
// its own. The call must fail before a request goes out, hence the check that the log is empty and
// not just that the call fails.
TEST_F(HubClientTest, TokenWithALineBreakIsNeverSent) {
    client.setToken("t\r\nX-Injected: 1");
    EXPECT_EQ(failureOf([&] { client.call("POST", "/v1/logout"); }), Message::noConnection);
    EXPECT_TRUE(hub.received().empty());
}

TEST_F(HubClientTest, BodyIsCompactJsonWithContentTypeAndBodylessPostHasNeither) {
    hub.script("POST", "/v1/echo", 200, "{}");
    client.setToken(hub.addAccount("alice", "key"));  // the hub signs out only a live token
    const json body = {{"a", "b"}, {"n", "ü"}};
    client.call("POST", "/v1/echo", &body);
    client.call("POST", "/v1/logout");
    const auto seen = hub.received();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(json::parse(seen[0].body), body);
    // Neither the keys nor the values of this body contain a space, so a space here could only
    // come from JSON formatting.
    EXPECT_EQ(seen[0].body.find(' '), std::string::npos);
    EXPECT_FALSE(seen[1].hasHeader("content-type"));
    EXPECT_TRUE(seen[1].body.empty());
    // A bodyless POST may either leave out content-length or send it as 0; both pass.
    EXPECT_EQ(seen[1].headers.count("content-length") ? seen[1].headers.at("content-length") : "0",
              "0");
}

// The base's final slash and the path's first slash are both kept, so the script has to be
// registered under the double-slash path to match.
TEST_F(HubClientTest, BaseAndPathAreJoinedAsTheyAre) {
    HubClient slashed(hub.url() + "/", hub.fingerprint());
    hub.script("GET", "//v1/x", 200, "{}");
    slashed.call("GET", "/v1/x");
    EXPECT_EQ(hub.received().at(0).target, "//v1/x");
}

TEST_F(HubClientTest, StatusesMapToMessages) {
    struct Case {
        std::string path;
        int status;
        std::string body;
        Message code;
        // Left out in most rows below, which makes it an empty string: the error must then carry
        // no detail.
        std::string detail;
    };
    // The path matters as well as the status: 401 means a wrong login, a rejected code or an
    // expired sign-in depending on the route, and 403 means a wrong invite only for registration.
    // For other failures the detail is the reply's "error" if it is a non-empty string, otherwise
    // the status number, so {"error":42} with 500 gives "500".
    const std::vector<Case> cases = {
        {"/v1/auth/login", 401, R"({"error":"x"})", Message::wrongLogin},
        {"/v1/auth/register", 401, "", Message::codeRejected},
        {"/v1/auth/redeem", 401, "", Message::codeRejected},
        {"/v1/sync/vault", 401, R"({"error":"x"})", Message::signInAgain},
        {"/v1/logout", 401, "", Message::signInAgain},
        {"/v1/auth/register", 403, R"({"error":"x"})", Message::wrongInvite},
        {"/v1/auth/login", 403, R"({"error":"Заблокирован"})", Message::hubSaid, "Заблокирован"},
        {"/v1/sync/totp", 403, "", Message::hubStatus, "403"},
        {"/v1/sync/vault", 409, R"({"error":"x"})", Message::loginTaken},
        {"/v1/auth/login", 429, R"({"error":"x"})", Message::tooManyAttempts},
        {"/v1/sync/vault", 500, R"({"error":"Диск полон"})", Message::hubSaid, "Диск полон"},
        {"/v1/sync/vault", 500, "", Message::hubStatus, "500"},
        {"/v1/sync/vault", 500, R"({"error":""})", Message::hubStatus, "500"},
        {"/v1/sync/vault", 500, R"({"error":42})", Message::hubStatus, "500"},
        {"/v1/sync/vault", 302, "", Message::hubStatus, "302"},
        {"/v1/sync/vault", 404, "not json", Message::hubStatus, "404"},
    };
    for (const auto& c : cases) {
        // Scripts without a count stay in force, and several rows share a path, so the previous
        // row's reply is removed first.
        hub.clearScripts();
        hub.script("POST", c.path, c.status, c.body);
        try {
            client.call("POST", c.path);
            ADD_FAILURE() << c.path << " " << c.status << " succeeded";
        } catch (const VaultError& error) {
            EXPECT_EQ(error.code(), c.code) << c.path << " " << c.status;
            EXPECT_EQ(error.detail(), c.detail) << c.path << " " << c.status;
        }
    }
}

TEST_F(HubClientTest, SuccessWithoutAnObjectGivesAnEmptyObject) {
    // Well-formed JSON, but 65 arrays inside the outer object make 66 levels; the client must
    // treat it like unreadable text.
    const std::string tooDeep = R"({"items":)" + std::string(65, '[') + std::string(65, ']') + "}";
    // tooDeep goes in as a C string because a braced list in a range for needs elements of one
    // type, and the others are string literals.
    for (const std::string body : {"", "not json", "[1,2]", "\"text\"", "7", tooDeep.c_str()}) {
        hub.script("GET", "/v1/x", 200, body, 1);
        EXPECT_EQ(client.call("GET", "/v1/x"), json::object()) << body;
    }
    hub.script("GET", "/v1/x", 201, R"({"k":[1]})", 1);
    EXPECT_EQ(client.call("GET", "/v1/x"), json({{"k", {1}}}));
}

TEST_F(HubClientTest, AccountOperationsSendTheDerivedKeyAndReadTheReply) {
    hub.addInvite("INV-1");
    const auto created = client.registerAccount("Alice@Example.org", "Пароль", "INV-1", "Laptop");
    EXPECT_FALSE(created.token.empty());
    EXPECT_EQ(created.email, "alice@example.org");
    EXPECT_TRUE(client.token().empty()) << "the caller sets the token";

    const json sent = json::parse(hub.received().back().body);
    EXPECT_EQ(sent, json({{"login", "alice@example.org"},
                          {"password", crypto::authKey("alice@example.org", "Пароль")},
                          {"invite", "INV-1"},
                          {"device", "Laptop"}}));

    // INV-1 was used up by the first registration, so a new login cannot reuse it.
    EXPECT_EQ(failureOf([&] { client.registerAccount("bob", "pw", "INV-1", "d"); }),
              Message::wrongInvite);
    // A fresh invite makes sure the refusal below comes from the taken login and not from the
    // invite.
    hub.addInvite("INV-2");
    EXPECT_EQ(failureOf([&] { client.registerAccount("ALICE@example.org", "x", "INV-2", "d"); }),
              Message::loginTaken);

    EXPECT_FALSE(client.login("ALICE@EXAMPLE.ORG", "Пароль", "Desk").token.empty());
    EXPECT_EQ(json::parse(hub.received().back().body),
              json({{"login", "alice@example.org"},
                    {"password", crypto::authKey("alice@example.org", "Пароль")},
                    {"device", "Desk"}}));
    // Only the first letter's case differs from the real password: logins ignore case, passwords
    // do not.
    EXPECT_EQ(failureOf([&] { client.login("alice@example.org", "пароль", "Desk"); }),
              Message::wrongLogin);

    hub.addCode("123456", "alice@example.org");
    EXPECT_EQ(client.redeem("123456", "Phone").email, "alice@example.org");
    EXPECT_EQ(json::parse(hub.received().back().body),
              json({{"code", "123456"}, {"device", "Phone"}}));
    // The code was spent by the redeem above, so the same call now fails.
    EXPECT_EQ(failureOf([&] { client.redeem("123456", "Phone"); }), Message::codeRejected);
}

TEST_F(HubClientTest, AccountReplyWithoutTextValuesGivesEmptyTexts) {
    hub.script("POST", "/v1/auth/redeem", 200, R"({"token":5,"email":null})");
    const auto result = client.redeem("c", "d");
    EXPECT_EQ(result.token, "");
    EXPECT_EQ(result.email, "");
}

TEST_F(HubClientTest, DataReturnsStatusAndBytesAndNeverThrows) {
    // The explicit length 6 keeps the zero byte and what follows it; built from the literal alone,
    // the string would stop after "PNG".
    hub.setIcon("example.com", std::string("\x89PNG\0\x01", 6));
    const std::string token = hub.addAccount("alice", "key");
    client.setToken(token);
    const auto icon = client.data("GET", "/v1/icon/example.com");
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.bytes, std::string("\x89PNG\0\x01", 6));
    EXPECT_EQ(hub.received().back().headers.at("authorization"), "Bearer " + token);

    const auto missing = client.data("GET", "/v1/icon/none.example");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(json::parse(missing.bytes).at("error"), messageText(Message::hubNoIcon));

    // A hub that is started and destroyed yields a port that was just released, so connecting to
    // it should be refused.
    int closedPort;
    {
        testhub::TestHub gone;
        closedPort = gone.port();
    }
    HubClient unreachable("https://127.0.0.1:" + std::to_string(closedPort), "");
    const auto nothing = unreachable.data("GET", "/v1/icon/example.com");
    EXPECT_EQ(nothing.status, 0);
    EXPECT_TRUE(nothing.bytes.empty());
    EXPECT_EQ(failureOf([&] { unreachable.call("GET", "/v1/x"); }), Message::noConnection);
}

TEST_F(HubClientTest, RepliesOverTheLimitFailLikeABrokenConnection) {
    hub.scriptLarge("GET", "/v1/sync/vault", HubClient::maxReplyBytes + 1, 1);
    EXPECT_EQ(failureOf([&] { client.pull("vault", 0); }), Message::noConnection);
    hub.scriptLarge("GET", "/v1/sync/vault", 1 << 20, 1);
    // The cursor sent was 0 and is also the fallback, so reading 1 shows that the large reply was
    // really parsed.
    EXPECT_EQ(client.pull("vault", 0).cursor, 1) << "a large reply within the limit reads";

    hub.setIcon("big.example", std::string(1000, 'x'));
    client.setToken(hub.addAccount("alice", "key"));
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999, and then no
    // partial bytes are returned.
    EXPECT_EQ(client.data("GET", "/v1/icon/big.example", 1000).status, 200);
    const auto over = client.data("GET", "/v1/icon/big.example", 999);
    EXPECT_EQ(over.status, 0);
    EXPECT_TRUE(over.bytes.empty());
}

TEST_F(HubClientTest, PinIsLowerCasedAndMatchesInEitherCase) {
    const std::string fingerprint = hub.fingerprint();
    ASSERT_EQ(fingerprint.size(), 64u);
    HubClient upperCase(hub.url(), upper(fingerprint));
    EXPECT_EQ(upperCase.pin(), fingerprint);
    hub.script("GET", "/v1/x", 200, R"({"ok":true})");
    EXPECT_EQ(upperCase.call("GET", "/v1/x"), json({{"ok", true}}));
    EXPECT_EQ(client.data("GET", "/v1/x").status, 200);
}

TEST_F(HubClientTest, FailedPinReachesNoHttpAtAll) {
    std::string colons;
    // Joins the 64 hex digits in pairs, as in "ab:cd", giving 95 characters. This common way of
    // writing a fingerprint is not accepted as a pin.
    for (size_t i = 0; i < hub.fingerprint().size(); i += 2) {
        colons += (i ? ":" : "") + hub.fingerprint().substr(i, 2);
    }
    std::string wrong = hub.fingerprint();
    // Picks a digit that differs from the current one, so the pin keeps its valid form and is
    // wrong in one place only.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    testhub::TestHub other;
    for (const std::string& pin : {wrong, colons, other.fingerprint(), std::string("00")}) {
        // The token is set so that the empty log below also shows it was not sent to a server that
        // failed the pin.
        HubClient pinned(hub.url(), pin, "secret-token");
        EXPECT_EQ(failureOf([&] { pinned.call("GET", "/v1/sync/vault?since=0&limit=500"); }),
                  Message::noConnection)
            << pin;
        EXPECT_EQ(pinned.data("GET", "/v1/icon/example.com").status, 0);
    }
    EXPECT_TRUE(hub.received().empty());
}

TEST_F(HubClientTest, WithoutPinOrdinaryValidationRejectsAnUntrustedCertificate) {
    // An empty pin means ordinary CA validation, and the client has not been told about the test
    // CA that signed the hub's certificate.
    HubClient unpinned(hub.url(), "");
    EXPECT_EQ(failureOf([&] { unpinned.call("GET", "/v1/x"); }), Message::noConnection);
    EXPECT_TRUE(hub.received().empty());
}

TEST_F(HubClientTest, PullAndPushReadRepliesLeniently) {
    hub.script("GET", "/v1/sync/totp", 200, R"({"items":[
        {"id":"a","seq":4,"updated":1700000000123,"deleted":true,"blob":"v1.x"},
        {"id":7,"seq":"4","updated":12.9,"deleted":"true","blob":null},
        5,
        {"id":"a","updated":30.0}
    ],"cursor":"9","more":"yes"})");
    client.setToken("t");
    const auto page = client.pull("totp", 42);
    EXPECT_EQ(hub.received().back().target, "/v1/sync/totp?since=42&limit=500");
    // Of the four entries only the bare 5 is dropped; objects with missing or mistyped fields
    // stay, with those fields at their defaults.
    ASSERT_EQ(page.items.size(), 3u);
    EXPECT_EQ(page.items[0].id, "a");
    EXPECT_EQ(page.items[0].seq, 4);
    EXPECT_EQ(page.items[0].updated, 1700000000123);
    EXPECT_TRUE(page.items[0].deleted);
    EXPECT_EQ(page.items[0].blob, "v1.x");
    EXPECT_EQ(page.items[1].id, "");
    EXPECT_EQ(page.items[1].seq, 0);
    EXPECT_EQ(page.items[1].updated, 0) << "a fraction is not a time";
    EXPECT_FALSE(page.items[1].deleted);
    EXPECT_EQ(page.items[2].updated, 30) << "a whole number written as a fraction is";
    EXPECT_EQ(page.cursor, 42) << "a cursor that is not an integer reads as the one sent";
    EXPECT_FALSE(page.more);

    // The request target carries no id, so the filter runs on the client after the reply: both
    // entries with id "a" are kept, duplicates included.
    const auto only = client.pull("totp", 0, std::string("a"));
    EXPECT_EQ(only.items.size(), 2u);
    EXPECT_EQ(hub.received().back().target, "/v1/sync/totp?since=0&limit=500");

    // An object where the array should be gives no items, yet cursor and more are still read.
    hub.script("GET", "/v1/sync/vault", 200, R"({"items":{"id":"a"},"cursor":3,"more":true})");
    const auto odd = client.pull("vault", 0);
    EXPECT_TRUE(odd.items.empty());
    EXPECT_EQ(odd.cursor, 3);
    EXPECT_TRUE(odd.more);

    hub.script("POST", "/v1/sync/vault", 200,
               R"({"results":[{"id":"a","seq":5},{"seq":6},{"id":"c"},"x"]})", 1);
    const auto results = client.push("vault", json::array({{{"id", "a"}}}));
    EXPECT_EQ(json::parse(hub.received().back().body), json({{"items", {{{"id", "a"}}}}}));
    // The text "x" is skipped, while objects lacking an id or a seq are kept with an empty id or
    // 0.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].id, "a");
    EXPECT_EQ(results[0].seq, 5);
    EXPECT_EQ(results[1].id, "");
    EXPECT_EQ(results[1].seq, 6);
    EXPECT_EQ(results[2].seq, 0);
    hub.script("POST", "/v1/sync/vault", 200, "{}", 1);
    EXPECT_TRUE(client.push("vault", json::array()).empty());
}

TEST(HubAddressTest, PlainHttpOnlyOnLoopback) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://hub.example.com", true},
        {"https://10.0.0.1:8443/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.1.2.3", true},
        {"http://localhost:9", true},
        {"HTTP://LocalHost", true},
        {"http://[::1]:8080", true},
        {"http://hub.example.com", false},
        {"http://128.0.0.1", false},
        {"http://localhost.example.com", false},
        {"http://[::2]", false},
        {"http://127.0.0.1.nip.example", false},
        {"ftp://127.0.0.1", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(hubAddressAllowed(url), allowed) << url;
    }
}

TEST(HubAddressTest, LoopbackHttpServesButAPinDemandsTls) {
    testhub::TestHub plain({.tls = false, .hostNames = {}});
    const std::string token = plain.addAccount("a", "p");
    EXPECT_NO_THROW(HubClient(plain.url(), "", token).pull("vault", 0));
    EXPECT_EQ(plain.received().size(), 1u);

    // The pin has a valid form, but plain HTTP presents no certificate to compare it with, so the
    // client must refuse even on loopback.
    HubClient pinned(plain.url(), std::string(64, 'a'), token);
    EXPECT_EQ(failureOf([&] { pinned.pull("vault", 0); }), Message::noConnection);
    // 0.0.0.0 reaches this machine too, but is not a loopback address.
    HubClient refused("http://0.0.0.0:" + std::to_string(plain.port()), "", token);
    EXPECT_EQ(failureOf([&] { refused.pull("vault", 0); }), Message::noConnection);
    EXPECT_EQ(refused.data("GET", "/v1/icon/example.com").status, 0);
    // Still only the first pull: neither the pinned nor the refused client got a request through.
    EXPECT_EQ(plain.received().size(), 1u);
}

}  // namespace
