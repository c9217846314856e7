/*
 * Drives one BrowserSession as a paired browser would, with an engine from EngineHarness and the
 * person's answer, the clock and the keychain under test control. A message goes in through send
 * and the replies gather in sent. The order is fixed: a host message, pair with the person's yes,
 * hello for a nonce, and then requests whose proof covers that nonce, a rising counter and the
 * body text. The tests change one part of this at a time and check which error comes back, then
 * what list, fill, code, check and save give.
 */
#include "browser/browser_session.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "../engine/engine_harness.h"
#include "browser/pairings.h"
#include "browser/proof.h"
#include "browser/site_match.h"
#include "format/base64.h"
#include "pairing_file.h"
#include "support/engine_test_access.h"

using namespace browser;
using nlohmann::json;

namespace {

class SessionTest : public ::testing::Test {
  protected:
    SessionTest() {
        engine.create("correct horse battery");
        login = engine.save({{"t", "login"},
                             {"title", "Example"},
                             {"user", "ann"},
                             {"pass", "s3cret"},
                             {"url", "https://example.com/login"}});
        engine.save({{"t", "login"},
                     {"title", "Other"},
                     {"user", "bob"},
                     {"pass", "other"},
                     {"url", "https://other.test"}});
        // An issuer that is a host name places the code on that site, so lists for example.com
        // hold two items, this and ann's login.
        code = engine.save({{"t", "totp"},
                            {"issuer", "example.com"},
                            {"account", "ann"},
                            {"secret", "JBFHX9CSUMMI2IFV"}});
        // A service's bare name names no site: never listed.
        engine.save({{"t", "totp"},
                     {"issuer", "Example"},
                     {"account", "ann"},
                     {"secret", "JBFHX9CSUMMI2IFV"}});
    }

    // Sends one message; returns every answer it brought so far.
    std::vector<json> send(const json& message) {
        // Replies that come later, through the queue, are not in the returned list; they land in
        // sent, which the next send clears.
        sent.clear();
        session.receive(message.dump());
        return sent;
    }

    // Pairs, the person answering `allow`; returns the final answer.
    json pair(bool allow) {
        send({{"type", "host"}, {"browser", "Chromium"}});
        auto answers = send({{"rid", 1}, {"type", "pair"}});
        EXPECT_EQ(asked, "Chromium");
        // The browser and the app show the same code, so the person can compare them before
        // agreeing.
        EXPECT_EQ(answers.at(0)["code"], shownCode);
        // Emptied before answering, since the final reply may come at once or only after queued
        // work; clearing later could lose it.
        sent.clear();
        answer(allow);
        harness.waitFor([&] { return !sent.empty(); });
        return sent.at(0);
    }

    void pairAndHello() {
        auto paired = pair(true);
        pairing = paired["result"]["pairing"];
        auto bytes = *base64Decode(paired["result"]["key"].get<std::string>());
        key = SecureBytes(bytes);
        nonce = send({{"rid", 2}, {"type", "hello"}}).at(0)["result"]["nonce"];
    }

    json requestMessage(const json& body, uint64_t counter) {
        // The body travels as a string, so the proof covers exactly the characters the session
        // receives and does not depend on how JSON is written out again.
        const std::string text = body.dump();
        return {{"rid", 7},           {"type", "request"},
                {"pairing", pairing}, {"counter", counter},
                {"body", text},       {"proof", proofOf(key, nonce, counter, text)}};
    }

    // A request with a valid proof: the answer.
    json request(const json& body) { return send(requestMessage(body, ++counter)).at(0); }

    // The order of these members matters: pairings and services are built from the ones above
    // them, session from services and sent, and they are destroyed in reverse.
    EngineHarness harness;
    Engine& engine = harness.make();
    platform::SettingsStore settings{harness.temp.path() / "browsers.json"};
    Pairings pairings{pairingsIn(settings), harness.keychain, harness.queue, "Vault.test"};
    SuffixList suffixes;
    std::string asked;
    std::string shownCode;
    std::function<void(bool)> answer;
    // Stands in for the person: it only records the question, and nothing is decided until a test
    // calls answer.
    SessionServices services{engine, pairings, suffixes,
                             [this](const std::string& browser, const std::string& code,
                                    std::function<void(bool)> done) {
                                 asked = browser;
                                 shownCode = code;
                                 answer = std::move(done);
                             }};
    std::vector<json> sent;
    BrowserSession session{services,
                           [this](const std::string& text) { sent.push_back(json::parse(text)); }};
    std::string login;
    std::string code;
    std::string pairing;
    SecureBytes key;
    std::string nonce;
    // The last counter used by request(), which starts at 1; tests that call requestMessage with
    // their own number leave it alone.
    uint64_t counter = 0;
};

}  // namespace

TEST_F(SessionTest, PairingNeedsThePersonsYes) {
    EXPECT_EQ(pair(false)["error"], "refused");
    EXPECT_TRUE(pairings.list().empty());

    pairAndHello();
    ASSERT_EQ(pairings.list().size(), 1u);
    EXPECT_EQ(pairings.list()[0].name, "Chromium");
    EXPECT_EQ(shownCode.size(), 7u);
    EXPECT_EQ(request({{"op", "status"}})["result"]["locked"], false);
}

TEST_F(SessionTest, OnlyTheHostsFirstMessageNamesTheBrowser) {
    send({{"type", "host"}, {"browser", "Chromium"}});
    send({{"type", "host"}, {"browser", "Trust me"}});
    send({{"rid", 1}, {"type", "pair"}});
    EXPECT_EQ(asked, "Chromium");
}

TEST_F(SessionTest, RequestsWithoutAValidProofAreRefused) {
    pairAndHello();
    const json body = {{"op", "fill"}, {"url", "https://example.com"}, {"id", login}};
    // 5 is above any counter this session has seen, so it passes; after that, 5 again and 4 are
    // both too old.
    auto good = requestMessage(body, 5);
    EXPECT_TRUE(send(good).at(0).contains("result"));
    // The same request again, or an older counter.
    EXPECT_EQ(send(good).at(0)["error"], "proof");
    EXPECT_EQ(send(requestMessage(body, 4)).at(0)["error"], "proof");

    struct Case {
        const char* what;
        std::function<void(json&)> change;
        const char* error;
    };
    const Case cases[] = {
        {"another body",
         [](json& m) { m["body"] = R"({"op":"fill","url":"https://example.com","id":"x"})"; },
         "proof"},
        {"a wrong proof", [](json& m) { m["proof"] = std::string(64, '0'); }, "proof"},
        {"no proof", [](json& m) { m.erase("proof"); }, "proof"},
        {"an unknown pairing", [](json& m) { m["pairing"] = "nobody"; }, "unpaired"},
        {"a text counter", [](json& m) { m["counter"] = "9"; }, "bad-request"},
    };
    for (const auto& c : cases) {
        // The message is valid as built, with counter 10 above the accepted 5, and is altered only
        // afterwards, so a changed body still carries the proof of the old one.
        auto message = requestMessage(body, 10);
        c.change(message);
        EXPECT_EQ(send(message).at(0)["error"], c.error) << c.what;
    }

    // A proof made for another connection's nonce.
    BrowserSession other{services,
                         [this](const std::string& text) { sent.push_back(json::parse(text)); }};
    sent.clear();
    // other shares the pairings but not the nonce, which session handed out, so the same key does
    // not help here.
    other.receive(requestMessage(body, 11).dump());
    EXPECT_EQ(sent.at(0)["error"], "proof");

    // A browser still listed whose key the keychain does not give stays paired.
    {
        platform::SettingsStore other(harness.temp.path() / "browsers.json");
        // The same browsers.json still lists the pairing, but this keychain holds no key for it.
        // The answer must differ from unpaired, so that a browser can tell a missing key from a
        // removed pairing.
        platform::MemoryKeychain empty;
        Pairings unread(pairingsIn(other), empty, harness.queue, "Vault.test");
        unread.load();
        SessionServices withoutKey{engine, unread, suffixes, services.askPairing};
        BrowserSession fresh{
            withoutKey, [this](const std::string& text) { sent.push_back(json::parse(text)); }};
        sent.clear();
        fresh.receive(requestMessage(body, 12).dump());
        EXPECT_EQ(sent.at(0)["error"], "keyring");
    }

    // A removed browser is no longer paired.
    pairings.remove(pairing);
    // This request carries counter 1, behind the accepted 5, yet the answer is unpaired and not
    // proof: the pairing is looked up first.
    EXPECT_EQ(request(body)["error"], "unpaired");
}

TEST_F(SessionTest, ListGivesTitlesOfTheSiteOnlyAndSecretsOneAtATime) {
    pairAndHello();
    auto list = request({{"op", "list"}, {"url", "https://www.example.com/signin"}})["result"];
    EXPECT_EQ(list["secure"], true);
    ASSERT_EQ(list["items"].size(), 2u);
    for (const auto& item : list["items"]) {
        EXPECT_FALSE(item.contains("pass"));
        EXPECT_FALSE(item.contains("secret"));
    }
    EXPECT_EQ(list["items"][0],
              (json{{"id", login}, {"kind", "login"}, {"title", "Example"}, {"user", "ann"}}));
    EXPECT_EQ(list["items"][1]["kind"], "code");
    // A code from a QR image names its service only; its site field places it.
    const std::string placed = engine.save({{"t", "totp"},
                                            {"issuer", "Acme"},
                                            {"url", "https://acme.example/login"},
                                            {"secret", "JBFHX9CSUMMI2IFV"}});
    auto acme = request({{"op", "list"}, {"url", "https://sso.acme.example/"}})["result"]["items"];
    ASSERT_EQ(acme.size(), 1u);
    EXPECT_EQ(acme[0]["id"], placed);

    const auto before = EngineTestAccess::lastActivity(engine);
    // Moves the test clock, so that the fill has a later time to record; a fill counts as use of
    // the vault.
    harness.queue.advance(std::chrono::seconds(30));
    EXPECT_EQ(request({{"op", "fill"}, {"url", "https://example.com"}, {"id", login}})["result"],
              (json{{"user", "ann"}, {"pass", "s3cret"}}));
    EXPECT_GT(EngineTestAccess::lastActivity(engine), before);
    auto current =
        request({{"op", "code"}, {"url", "https://example.com"}, {"id", code}})["result"];
    EXPECT_EQ(current["code"].get<std::string>().size(), 6u);
    // A code the popup copies goes on the clipboard from the app, concealed
    // and cleared as the app's own copies are; the browser never sees it.
    auto copied = request(
        {{"op", "code"}, {"url", "https://example.com"}, {"id", code}, {"copy", true}})["result"];
    EXPECT_EQ(copied["copied"], true);
    EXPECT_FALSE(copied.contains("code"));
    EXPECT_EQ(harness.clipboard.text(), current["code"].get<std::string>());
    EXPECT_TRUE(harness.clipboard.concealed());
    harness.queue.advance(std::chrono::seconds(30));
    EXPECT_FALSE(harness.clipboard.text());

    struct Case {
        const char* what;
        json body;
        const char* error;
    };
    // The requests have valid proofs, so the errors come from the operation itself. The first two
    // name a login that exists: example.com.evil.test starts like example.com but belongs to
    // evil.test.
    const Case cases[] = {
        {"another site's item",
         {{"op", "fill"}, {"url", "https://other.example.net"}, {"id", login}},
         "not-found"},
        {"a look-alike host",
         {{"op", "fill"}, {"url", "https://example.com.evil.test"}, {"id", login}},
         "not-found"},
        {"plain http", {{"op", "fill"}, {"url", "http://example.com"}, {"id", login}}, "insecure"},
        {"a code as a login",
         {{"op", "fill"}, {"url", "https://example.com"}, {"id", code}},
         "not-found"},
        {"a login as a code",
         {{"op", "code"}, {"url", "https://example.com"}, {"id", login}},
         "not-found"},
        {"no address", {{"op", "fill"}, {"id", login}}, "bad-request"},
        {"an unknown op", {{"op", "export"}}, "bad-request"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(request(c.body)["error"], c.error) << c.what;
    }
}

TEST_F(SessionTest, LockedVaultAnswersLocked) {
    pairAndHello();
    engine.lock();
    // Status still answers, since the proof rests on the pairing key and not on the open vault.
    EXPECT_EQ(request({{"op", "status"}})["result"]["locked"], true);
    EXPECT_EQ(request({{"op", "list"}, {"url", "https://example.com"}})["error"], "locked");
    EXPECT_EQ(request({{"op", "fill"}, {"url", "https://example.com"}, {"id", login}})["error"],
              "locked");
}

TEST_F(SessionTest, SaveAddsANewLoginOrUpdatesTheSameUsers) {
    pairAndHello();
    // The path /x does not keep the login from being known; a different password does.
    const json known = {
        {"op", "check"}, {"url", "https://example.com/x"}, {"user", "ann"}, {"pass", "s3cret"}};
    EXPECT_EQ(request(known)["result"]["known"], true);
    json changed = known;
    changed["pass"] = "n3w";
    EXPECT_EQ(request(changed)["result"]["known"], false);

    changed["op"] = "save";
    auto updated = request(changed)["result"];
    // The id is the old one: the same user on the same site gets a new password, not a second
    // item.
    EXPECT_EQ(updated, (json{{"id", login}, {"updated", true}}));
    EXPECT_EQ(
        request({{"op", "fill"}, {"url", "https://example.com"}, {"id", login}})["result"]["pass"],
        "n3w");

    auto added = request({{"op", "save"},
                          {"url", "https://new.test:8443/signup"},
                          {"user", "cat"},
                          {"pass", "pw"}})["result"];
    EXPECT_EQ(added["updated"], false);
    bool found = false;
    for (const auto& item : engine.items()) {
        if (item.id() == added["id"]) {
            found = true;
            // Only the origin is kept: the path goes, port 8443 stays in the address but not in
            // the title.
            EXPECT_EQ(item.field("url"), "https://new.test:8443");
            EXPECT_EQ(item.field("title"), "new.test");
            EXPECT_EQ(item.field("t"), "login");
        }
    }
    // Without this the loop would pass when no item has the new id.
    EXPECT_TRUE(found);
    // Plain http is refused even for a host, user and password saved a moment ago over https.
    EXPECT_EQ(
        request(
            {{"op", "save"}, {"url", "http://new.test"}, {"user", "cat"}, {"pass", "pw"}})["error"],
        "insecure");
}
