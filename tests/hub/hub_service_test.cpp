// The hub's routes on each store, called directly: accounts, invites and
// codes, tokens, records, limits, isolation between accounts, and what the
// store keeps of secrets.

#include "hub/hub_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "format/hub_wire.h"
#include "format/messages.h"
#include "hub/hub_server.h"
#include "hub/secrets.h"
#include "hub/sqlite_database.h"
#include "store_kind.h"
#include "sync/hub_client.h"

using nlohmann::json;

namespace {

struct Reply {
    // The HTTP status, kept beside the parsed body so that a test can check both from one call.
    int status;
    json body;
};

class HubServiceTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        SKIP_UNLESS_AVAILABLE(kind_);
        store_ = kind_.open();
        limits_.maxRecordsPerPush = 600;
        restart();
    }

    // The service anew, as with other settings.
    void restart() {
        service_ =
            std::make_unique<hub::HubService>(*store_, limits_, nullptr, [this] { return now_; });
    }

    Reply call(const std::string& method, const std::string& target, const std::string& token = "",
               const std::string& body = "", const std::string& address = "10.0.0.1") {
        // With no token the authorization field stays empty, instead of holding a bare "Bearer ".
        hub::HubRequest request{method, target, {}, token.empty() ? "" : "Bearer " + token,
                                body,   address};
        // Splits the target as the HTTP server would before calling the service. Percent escapes
        // are not decoded, so tests must pass plain values.
        if (auto q = target.find('?'); q != std::string::npos) {
            request.path = target.substr(0, q);
            std::string query = target.substr(q + 1);
            // For "since=0&limit=500", 17 characters, the first pair ends at 7 and the next starts
            // at 8; that one ends at 17, which moves `at` to 18 and ends the loop. Using <= lets
            // the step past the end stop it.
            for (size_t at = 0; at <= query.size();) {
                size_t end = std::min(query.find('&', at), query.size());
                std::string pair = query.substr(at, end - at);
                auto eq = pair.find('=');
                // A pair without "=" becomes a key with an empty value, since substr up to npos
                // takes the whole text.
                request.query[pair.substr(0, eq)] =
                    eq == std::string::npos ? "" : pair.substr(eq + 1);
                at = end + 1;
            }
        }
        auto reply = service_->handle(request);
        // With exceptions off, a reply that isn't JSON gives a discarded value, so the status can
        // still be checked.
        return {reply.status, json::parse(reply.body, nullptr, false)};
    }

    Reply post(const std::string& path, const json& body, const std::string& token = "") {
        return call("POST", path, token, body.dump());
    }

    std::string invite() {
        const std::string code = hub::newTypedCode(4);
        // Only the digest of the normalised code goes into the store, while the caller gets the
        // dashed form a person would type. The invite lasts one day in milliseconds.
        store_->addInvite(hub::digest(hub::normalisedCode(code)), now_ + 86400000);
        return code;
    }

    std::string registerAccount(const std::string& login, const std::string& key = "key") {
        auto reply = post(std::string(wire::registerRoute),
                          wire::encodeRegisterRequest({login, key, invite(), "laptop"}));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return wire::decodeAccountReply(reply.body).token;
    }

    Reply pushItems(const std::string& token, const std::string& collection, const json& items) {
        return post(std::string(wire::syncRoute) + collection, wire::encodePushBody(items), token);
    }

    static json signInBody(const std::string& login, const std::string& key) {
        return wire::encodeLoginRequest({login, key, std::nullopt});
    }

    static json item(const std::string& id, const std::string& blob, int64_t updated = 1,
                     bool deleted = false) {
        return wire::encodePushedRecord(id, blob, updated, deleted);
    }

    json pull(const std::string& token, const std::string& collection, int64_t since,
              int limit = 500) {
        auto reply = call("GET", wire::encodePullTarget(collection, {since, limit, 0}), token);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }

    StoreKind kind_{GetParam()};
    hub::HubLimits limits_;
    std::unique_ptr<hub::Store> store_;
    std::unique_ptr<hub::HubService> service_;
    int64_t now_ = 1'700'000'000'000;
};

TEST_P(HubServiceTest, InvitesCodesAndTokens) {
    const std::string token = registerAccount("ann@example.com", "ann key");
    EXPECT_EQ(token.size(), 64u);

    // An invite works once; a taken login keeps the invite for another try.
    const std::string spare = invite();
    auto signUp = [&](const std::string& login, const std::string& invite) {
        return post(std::string(wire::registerRoute),
                    wire::encodeRegisterRequest({login, "k", invite, std::nullopt}))
            .status;
    };
    EXPECT_EQ(signUp("bob@example.com", spare), 200);
    EXPECT_EQ(signUp("bob@example.com", spare), 403);
    const std::string another = invite();
    EXPECT_EQ(signUp("ann@example.com", another), 409);
    // Typed without dashes, any case.
    EXPECT_EQ(signUp("cat@example.com", hub::normalisedCode(another)), 200);
    EXPECT_EQ(signUp("dan@example.com", "nope"), 403);

    // Password sign-in: the Argon2id hash of the key, per-account salt.
    auto login = post(std::string(wire::loginRoute), signInBody("ann@example.com", "ann key"));
    EXPECT_EQ(login.status, 200);
    const auto account = wire::decodeAccountReply(login.body);
    EXPECT_EQ(account.email, "ann@example.com");
    EXPECT_NE(account.token, token);
    EXPECT_EQ(post(std::string(wire::loginRoute), signInBody("ann@example.com", "ann")).status,
              401);
    EXPECT_EQ(post(std::string(wire::loginRoute), signInBody("nobody", "ann key")).status, 401);

    // A code signs in once, and only for a few minutes.
    const std::string code = hub::newTypedCode(2);
    ASSERT_TRUE(
        store_->addCode(hub::digest(hub::normalisedCode(code)), "ann@example.com", now_ + 600000));
    EXPECT_FALSE(store_->addCode(hub::digest("x"), "nobody", now_ + 600000));
    auto redeem = [&](const std::string& code, std::optional<std::string> device = {}) {
        return post(std::string(wire::redeemRoute), wire::encodeRedeemRequest({code, device}));
    };
    auto redeemed = redeem(code, "phone");
    EXPECT_EQ(redeemed.status, 200);
    const auto phoneAccount = wire::decodeAccountReply(redeemed.body);
    EXPECT_EQ(phoneAccount.email, "ann@example.com");
    EXPECT_EQ(redeem(code).status, 401);
    const std::string late = hub::newTypedCode(2);
    store_->addCode(hub::digest(hub::normalisedCode(late)), "ann@example.com", now_ + 600000);
    now_ += 600000;
    EXPECT_EQ(redeem(late).status, 401);

    // Every sign-in is a device of its own; logout drops only its token.
    const std::string phone = phoneAccount.token;
    EXPECT_EQ(call("POST", std::string(wire::logoutRoute), phone).status, 200);
    EXPECT_EQ(call("GET", "/v1/sync/vault?since=0&limit=500", phone).status, 401);
    EXPECT_EQ(call("GET", "/v1/sync/vault?since=0&limit=500", token).status, 200);
    auto accounts = store_->accounts();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0].login, "ann@example.com");
    EXPECT_EQ(accounts[0].devices.size(), 2u);  // the first sign-up and the password sign-in
}

TEST_P(HubServiceTest, RevokedOrUnknownTokenGets401OutsideAuth) {
    const std::string token = registerAccount("ann@example.com");
    ASSERT_EQ(pushItems(token, "vault", json::array({item("a", "x")})).status, 200);
    // Without a device name every token of the account is dropped; the result is their number,
    // here the one from sign-up.
    EXPECT_EQ(store_->revokeTokens("ann@example.com", std::nullopt), 1);
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"GET", "/v1/sync/vault?since=0&limit=500"},
        {"GET", "/v1/sync/totp"},
        {"POST", "/v1/sync/vault"},
        {"POST", "/v1/logout"},
        {"GET", "/v1/icon/example.com"},
    };
    // A token that was revoked, one that was never issued, and none at all must look the same to
    // the caller.
    for (const std::string& used : {token, std::string("0000"), std::string()}) {
        for (const auto& [method, path] : routes) {
            // The body would be a valid empty push, so the 401 can't come from its content.
            auto reply = call(method, path, used, json{{"items", json::array()}}.dump());
            EXPECT_EQ(reply.status, 401) << method << " " << path;
            EXPECT_TRUE(reply.body["error"].is_string());
        }
    }
    // Revoking tokens ends the sign-ins but keeps the account.
    EXPECT_EQ(store_->account("ann@example.com")->login, "ann@example.com");
}

TEST_P(HubServiceTest, AccountsNeverSeeEachOther) {
    const std::string ann = registerAccount("ann@example.com");
    const std::string bob = registerAccount("bob@example.com");
    // Ann also stores a header, so that Bob's empty pull below covers that record as well as
    // ordinary ones.
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("_meta", "{\"ann\":1}"), item("x", "ann")}))
                  .status,
              200);
    EXPECT_TRUE(pull(bob, "vault", 0)["items"].empty());
    // Bob writing the same id makes his own record; Ann's stays as it was.
    ASSERT_EQ(pushItems(bob, "vault", json::array({item("x", "bob")})).status, 200);
    auto annPage = pull(ann, "vault", 0);
    ASSERT_EQ(annPage["items"].size(), 2u);
    // Ann's header takes place 0, so her record "x" is at index 1.
    EXPECT_EQ(annPage["items"][1]["blob"], "ann");
    auto bobPage = pull(bob, "vault", 0);
    ASSERT_EQ(bobPage["items"].size(), 1u);
    EXPECT_EQ(bobPage["items"][0]["blob"], "bob");
    EXPECT_EQ(bobPage["items"][0]["seq"], 1);  // numbered per account
    // Bob has a record with the same id as Ann's, so a delete that matched on the id alone would
    // show up in the next check.
    ASSERT_TRUE(store_->deleteAccount("ann@example.com"));
    EXPECT_EQ(pull(bob, "vault", 0)["items"].size(), 1u);
    EXPECT_EQ(call("GET", "/v1/sync/vault", ann).status, 401);
}

TEST_P(HubServiceTest, PullPagesInSequenceWithTheHeaderFirst) {
    const std::string token = registerAccount("ann@example.com");
    // Blobs come back byte for byte: escapes, non-ASCII, a NUL, a long text.
    const std::string odd = std::string("v1.\"quoted\" \\ ключ \xF0\x9F\x94\x91 ") + '\0' + "end";
    const std::string header = R"({"v":1,"salt":"c2FsdA==","iter":600000,"check":"v1.x"})";
    json batch = json::array({item("first", odd, -5, true)});
    for (int i = 0; i < 599; ++i) {
        batch.push_back(item("r" + std::to_string(i), std::string(i, 'b'), i));
    }
    ASSERT_EQ(pushItems(token, "vault", batch).status, 200);
    auto pushed = pushItems(token, "vault", json::array({item("_meta", header, 7)}));
    ASSERT_EQ(pushed.status, 200);
    EXPECT_EQ(pushed.body, json::parse(R"({"results":[{"id":"_meta","seq":601}]})"));
    ASSERT_EQ(pushItems(token, "totp", json::array({item("t1", "totp blob")})).status, 200);

    auto first = pull(token, "vault", 0);
    ASSERT_EQ(first["items"].size(), 500u);
    EXPECT_EQ(
        first["items"][0],
        json(
            {{"id", "_meta"}, {"seq", 601}, {"updated", 7}, {"deleted", false}, {"blob", header}}));
    EXPECT_EQ(
        first["items"][1],
        json({{"id", "first"}, {"seq", 1}, {"updated", -5}, {"deleted", true}, {"blob", odd}}));
    EXPECT_EQ(first["cursor"], 499);
    EXPECT_EQ(first["more"], true);
    auto second = pull(token, "vault", 499, 1000);  // asking for more than 500 gets 500
    ASSERT_EQ(second["items"].size(), 102u);        // records 500 to 600 and the header
    EXPECT_EQ(second["items"].back()["id"], "_meta");
    EXPECT_EQ(second["cursor"], 601);
    EXPECT_EQ(second["more"], false);
    auto none = pull(token, "vault", 601);
    EXPECT_TRUE(none["items"].empty());
    EXPECT_EQ(none["cursor"], 601);

    auto totp = pull(token, "totp", 0);
    ASSERT_EQ(totp["items"].size(), 1u);
    EXPECT_EQ(totp["cursor"], 602);
    // Pushing an id to the other collection moves it there with a new seq.
    ASSERT_EQ(pushItems(token, "vault", json::array({item("t1", "moved", 2)})).status, 200);
    EXPECT_TRUE(pull(token, "totp", 0)["items"].empty());
    EXPECT_EQ(pull(token, "vault", 601)["items"][0]["seq"], 603);

    // A small limit still makes progress from cursor 0.
    auto small = pull(token, "vault", 0, 2);
    ASSERT_EQ(small["items"].size(), 2u);
    EXPECT_EQ(small["items"][0]["id"], "_meta");
    EXPECT_EQ(small["cursor"], 1);
}

TEST_P(HubServiceTest, BadRequestsGetErrorsAndChangeNothing) {
    const std::string token = registerAccount("ann@example.com");
    // The brackets balance, so this is well-formed JSON and the refusal is not due to a syntax
    // error.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // Malformed content gives 400 and excess size 413. Two bodies put a valid item before a bad
    // one: the whole push must be refused, and the empty pull at the end shows the first item was
    // not kept. 18446744073709551615 is the largest unsigned 64-bit number and does not fit a
    // signed one. The size cases go one past their limits, such as a 129-character id.
    const std::vector<std::pair<std::string, int>> bodies = {
        {"not json", 400},
        {"[]", 400},
        {R"({"items":{}})", 400},
        {R"({"items":[1]})", 400},
        {R"({"items":[{"id":"a","blob":"x","updated":1},{"id":"","blob":"x","updated":1}]})", 400},
        {R"({"items":[{"id":"a","blob":"x","updated":1},{"id":"b","blob":1,"updated":1}]})", 400},
        {R"({"items":[{"id":"a","blob":"x","updated":1.5}]})", 400},
        {R"({"items":[{"id":"a","blob":"x","updated":"1"}]})", 400},
        {R"({"items":[{"id":"a","blob":"x","updated":18446744073709551615}]})", 400},
        {R"({"items":[{"id":"a","blob":"x","updated":1,"deleted":"yes"}]})", 400},
        {R"({"items":[{"id":"a\u0000b","blob":"x","updated":1}]})", 400},
        {R"({"items":[{"id":")" + std::string(129, 'i') + R"(","blob":"x","updated":1}]})", 400},
        {R"({"items":[{"id":"a","blob":")" + std::string((4 << 20) + 1, 'x') +
             R"(","updated":1}]})",
         413},
        {R"({"items":)" + deep + "}", 400},
        {R"({"items":[)" +
             [] {
                 std::string many;
                 for (int i = 0; i < 601; ++i) {
                     // The items are valid one by one; their number, 601 against the limit of 600,
                     // is what gets the push refused.
                     many += std::string(i ? "," : "") + R"({"id":"a","blob":"x","updated":1})";
                 }
                 return many;
             }() +
             "]}",
         413},
        {std::string((16 << 20) + 1, ' '), 413},
    };
    for (const auto& [body, status] : bodies) {
        auto reply = call("POST", "/v1/sync/vault", token, body);
        EXPECT_EQ(reply.status, status) << body.substr(0, 80);
        // Cut to 80 characters because some of these bodies are megabytes long.
        EXPECT_TRUE(reply.body["error"].is_string()) << body.substr(0, 80);
    }
    // The header belongs to "vault" only; collections are a fixed set.
    EXPECT_EQ(pushItems(token, "totp", json::array({item("_meta", "{}")})).status, 400);
    EXPECT_EQ(pushItems(token, "other", json::array({item("a", "x")})).status, 404);
    for (const char* target : {"/v1/sync/vault?since=x", "/v1/sync/vault?since=-1",
                               "/v1/sync/vault?since=0&limit=ten"}) {
        EXPECT_EQ(call("GET", target, token).status, 400) << target;
    }
    // An unknown path gives 404, while a known path with the wrong method gives 405.
    EXPECT_EQ(call("GET", "/v1/nothing", token).status, 404);
    EXPECT_EQ(call("GET", "/v1/auth/login").status, 405);
    // In turn: not an object, no password, a login that isn't text, and a login with a control
    // character.
    for (const json& body :
         {json::array(), json{{"login", "a"}}, json{{"login", 1}, {"password", "k"}},
          json{{"login", "a\nb"}, {"password", "k"}}}) {
        EXPECT_EQ(post("/v1/auth/login", body).status, 400) << body;
        EXPECT_EQ(post("/v1/auth/register", body).status, 400) << body;
    }
    EXPECT_TRUE(pull(token, "vault", 0)["items"].empty());
    // Only Ann's account exists, so no refused sign-up created one.
    EXPECT_EQ(store_->accounts().size(), 1u);
}

// A store restored from a backup has given out numbers that it now gives out
// again: a device whose cursor came from before is told to start over, and
// pulls from the start, whoever noticed first, and after the operator said so.
TEST_P(HubServiceTest, CursorsFromBeforeARestoreStartOver) {
    const std::string ann = registerAccount("ann@example.com");
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("a", "1"), item("b", "2")})).status, 200);
    const int64_t seenTwo = pull(ann, "vault", 0)["cursor"];
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("c", "3")})).status, 200);
    const int64_t seenThree = pull(ann, "vault", 0)["cursor"];
    EXPECT_FALSE(pull(ann, "vault", seenThree).contains("reset"));

    // Back to the backup taken after the first record.
    auto db = kind_.database();
    db->lease()->run("DELETE FROM records WHERE seq > 1");
    db->lease()->run("UPDATE accounts SET last_seq = 1");
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("d", "4")})).status, 200);  // seq 2 again

    for (const int64_t cursor : {seenThree, seenTwo}) {
        auto page = pull(ann, "vault", cursor);
        EXPECT_EQ(page["reset"], true) << cursor;
        ASSERT_EQ(page["items"].size(), 2u) << cursor;
        EXPECT_EQ(page["items"][1]["id"], "d");
        EXPECT_FALSE(pull(ann, "vault", page["cursor"]).contains("reset"));
    }
    // The other collection too: its cursor came from the same store.
    EXPECT_EQ(pull(ann, "totp", seenTwo)["reset"], true);

    // An operator's restore, before any device noticed.
    const int64_t current = pull(ann, "vault", 0)["cursor"];
    store_->startOver();
    auto page = pull(ann, "vault", current);
    EXPECT_EQ(page["reset"], true);
    EXPECT_EQ(page["items"].size(), 2u);
}

// The same copy put back twice: the operator's second restore gives out
// another epoch than the first, or a device that synced in between would keep
// a cursor past records it never got.
TEST_P(HubServiceTest, TheSameCopyRestoredTwiceStartsOverTwice) {
    const std::string ann = registerAccount("ann@example.com");
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("a", "1")})).status, 200);
    auto db = kind_.database();
    const int64_t copied =
        hub::sqlInt(db->lease()->run("SELECT value FROM hub_state WHERE name = 'epoch'")[0][0]);
    const auto putBack = [&] {
        db->lease()->run("DELETE FROM records WHERE seq > 1");
        db->lease()->run("UPDATE accounts SET last_seq = 1");
        db->lease()->run("UPDATE hub_state SET value = $1 WHERE name = 'epoch'", {copied});
        store_->startOver();
    };
    putBack();
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("b", "2")})).status, 200);
    const int64_t seen = pull(ann, "vault", 0)["cursor"];
    putBack();
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("c", "3")})).status, 200);  // seq 2 again
    auto page = pull(ann, "vault", seen);
    EXPECT_EQ(page["reset"], true);
    ASSERT_EQ(page["items"].size(), 2u);
    EXPECT_EQ(page["items"][1]["id"], "c");
}

// A restored store that has numbered new records past a device's cursor
// cannot tell that cursor from a current one; the highest number the device
// was ever given (`seen`, from its pushes) tells it.
TEST_P(HubServiceTest, ANumberSeenBeforeARestoreStartsOver) {
    const std::string ann = registerAccount("ann@example.com");
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("a", "1")})).status, 200);
    const int64_t cursor = pull(ann, "vault", 0)["cursor"];
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("b", "2"), item("c", "3"), item("d", "4")}))
                  .status,
              200);

    auto db = kind_.database();
    db->lease()->run("DELETE FROM records WHERE seq > 1");
    db->lease()->run("UPDATE accounts SET last_seq = 1");
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("e", "5"), item("f", "6")})).status, 200);

    const std::string target = "/v1/sync/vault?since=" + std::to_string(cursor) + "&limit=500";
    EXPECT_FALSE(call("GET", target, ann).body.contains("reset"))
        << "the cursor alone looks current";
    auto page = call("GET", target + "&seen=4", ann).body;
    EXPECT_EQ(page["reset"], true);
    EXPECT_EQ(page["items"].size(), 3u);
    EXPECT_FALSE(pull(ann, "vault", page["cursor"]).contains("reset"));
    EXPECT_EQ(call("GET", target + "&seen=x", ann).status, 400);
}

// A device's cursor or `seen` beyond its account's numbers starts that
// account over, on all its devices, and no other account; the operator's
// restore starts every account over.
TEST_P(HubServiceTest, AResetStaysWithTheAccountThatAsked) {
    const std::string ann = registerAccount("ann@example.com", "key");
    const std::string annPhone =
        post("/v1/auth/login", {{"login", "ann@example.com"}, {"password", "key"}}).body["token"];
    const std::string bob = registerAccount("bob@example.com");
    ASSERT_EQ(pushItems(ann, "vault", json::array({item("a", "1")})).status, 200);
    ASSERT_EQ(pushItems(bob, "vault", json::array({item("b", "1"), item("c", "2")})).status, 200);
    const int64_t annCursor = pull(annPhone, "vault", 0)["cursor"];
    const int64_t bobCursor = pull(bob, "vault", 0)["cursor"];
    const auto resets = [&](const std::string& token, int64_t cursor) {
        return pull(token, "vault", cursor).value("reset", false);
    };

    for (const std::string& bogus : {std::string("since=0&seen=1000000000"),
                                     "since=" + std::to_string((int64_t{5} << 40) | 999999)}) {
        EXPECT_EQ(call("GET", "/v1/sync/vault?" + bogus, ann).body["reset"], true) << bogus;
        EXPECT_FALSE(resets(bob, bobCursor)) << bogus;
    }
    EXPECT_TRUE(resets(annPhone, annCursor));
    const int64_t annAfter = pull(annPhone, "vault", 0)["cursor"];
    EXPECT_FALSE(resets(annPhone, annAfter));

    // Two hubs noticing the same restore at once start the account over once.
    auto other = kind_.open();
    const int64_t annId = store_->account("ann@example.com")->id;
    const auto basis = store_->cursorBasis(annId);
    const int64_t once = other->startAccountOver(annId, basis->accountEpoch);
    EXPECT_NE(once, basis->epoch);
    EXPECT_EQ(store_->startAccountOver(annId, basis->accountEpoch), once);

    store_->startOver();
    EXPECT_TRUE(resets(bob, bobCursor));
}

// Connections from before a database restart (here: every other session
// ended by the server) cost no request.
TEST_P(HubServiceTest, RequestsOutliveADatabaseRestart) {
    if (GetParam() != "postgres") {
        GTEST_SKIP() << "SQLite has no server";
    }
    const std::string token = registerAccount("ann@example.com");
    ASSERT_EQ(pushItems(token, "vault", json::array({item("a", "1")})).status, 200);
    kind_.database()->lease()->run(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
        " WHERE pid <> pg_backend_pid() AND datname = current_database()");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(call("GET", "/v1/sync/vault?since=0&limit=500", token).status, 200) << i;
        EXPECT_EQ(pushItems(token, "vault", json::array({item("b", "2", i + 2)})).status, 200);
    }
    // The batched statements too, when they are the first use of a connection.
    auto one = kind_.open(1);
    const int64_t id = one->account("ann@example.com")->id;
    const std::vector<std::function<void()>> batches = {
        [&] { EXPECT_EQ(one->countAttempt("k", now_, 1000).count, 1); },
        [&] {
            EXPECT_EQ(one->push(id, "vault", {{"c", 0, 1, false, "3"}}).seqs.size(), 1u);
        },
        [&] { EXPECT_TRUE(one->takeTurn("t", now_, 1000, 1000)); },
    };
    for (const auto& batch : batches) {
        kind_.database()->lease()->run(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
            " WHERE pid <> pg_backend_pid() AND datname = current_database()");
        batch();
    }
}

// A wrong invite is refused before the key is hashed: Argon2 costs tens of
// milliseconds of CPU, and anyone can send invites.
TEST_P(HubServiceTest, AWrongInviteCostsNoKeyHashing) {
    int hashed = 0;
    service_->setKeyHasher([&](std::string_view key) {
        ++hashed;
        return hub::hashAuthKey(key);
    });
    for (const char* wrong : {"NOPE1-NOPE2", ""}) {
        EXPECT_EQ(
            post("/v1/auth/register", {{"login", "ann"}, {"password", "k"}, {"invite", wrong}})
                .status,
            403);
    }
    const std::string stale = hub::newTypedCode(4);
    store_->addInvite(hub::digest(hub::normalisedCode(stale)), now_ - 1);
    EXPECT_EQ(
        post("/v1/auth/register", {{"login", "ann"}, {"password", "k"}, {"invite", stale}}).status,
        403);
    EXPECT_EQ(hashed, 0);
    registerAccount("ann");
    EXPECT_EQ(hashed, 1);
}

TEST_P(HubServiceTest, RepeatedFailuresAreHeldBack) {
    registerAccount("ann@example.com", "right");
    const json wrong = signInBody("ann@example.com", "wrong");
    const json right = signInBody("ann@example.com", "right");
    auto login = [&](const json& body, const std::string& address) {
        return call("POST", "/v1/auth/login", "", body.dump(), address).status;
    };
    // Guesses from elsewhere never lock the owner out.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(login(wrong, "10.0.0.1"), 401);
    }
    EXPECT_EQ(login(right, "10.0.0.1"), 429);  // the guesser's address waits, even with the key
    auto held = call("POST", "/v1/auth/login", "", right.dump(), "10.0.0.1");
    EXPECT_TRUE(held.body["error"].is_string());
    EXPECT_EQ(login(right, "10.9.9.9"), 200);

    // The counters live in the store: another process, or a restart, sees them.
    auto restarted = kind_.open();
    hub::HubService again(*restarted, {}, nullptr, [this] { return now_; });
    EXPECT_EQ(again.handle({"POST", "/v1/auth/login", {}, "", right.dump(), "10.0.0.1"}).status,
              429);

    // Per address, whatever the login or route.
    for (int i = 0; i < 20; ++i) {
        call("POST", "/v1/auth/redeem", "", json{{"code", "guess" + std::to_string(i)}}.dump(),
             "10.1.1.1");
    }
    EXPECT_EQ(call("POST", "/v1/auth/redeem", "", json{{"code", "x"}}.dump(), "10.1.1.1").status,
              429);
    EXPECT_EQ(
        call("POST", "/v1/auth/register", "",
             json{{"login", "new"}, {"password", "k"}, {"invite", invite()}}.dump(), "10.1.1.1")
            .status,
        429);
    EXPECT_EQ(login(right, "10.1.1.1"), 429);
    EXPECT_EQ(call("POST", "/v1/auth/redeem", "", json{{"code", "x"}}.dump(), "10.1.1.2").status,
              401);

    // A login guessed at from many addresses: those that failed it are slowed
    // down; a fresh one takes a turn, the first at once.
    for (int i = 0; i < 15; ++i) {  // 20 failures of the login in all
        EXPECT_EQ(login(wrong, "10.2.0." + std::to_string(i)), 401);
    }
    EXPECT_EQ(login(wrong, "10.2.0.1"), 429);
    now_ += 2000;
    EXPECT_EQ(login(wrong, "10.2.0.1"), 401);
    EXPECT_EQ(login(right, "10.3.0.1"), 200);

    now_ += 15 * 60 * 1000;  // the window passes
    EXPECT_EQ(login(right, "10.0.0.1"), 200);
    EXPECT_EQ(login(right, "10.1.1.1"), 200);
}

// A login guessed at from ever new addresses: each new address waits for a
// turn, one per spacing across them all, and the right key still goes
// through once its turn comes. An IPv6 /64 counts as one address.
TEST_P(HubServiceTest, GuessesFromEverNewAddressesWaitTheirTurn) {
    registerAccount("ann@example.com", "right");
    const json wrong = signInBody("ann@example.com", "wrong");
    const json right = signInBody("ann@example.com", "right");
    auto attempt = [&](const json& body, const std::string& address, bool waited = false) {
        return service_->handle({"POST", "/v1/auth/login", {}, "", body.dump(), address, waited});
    };
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(attempt(wrong, "2001:db8::" + std::to_string(i)).status, 401);
    }
    EXPECT_EQ(attempt(right, "2001:db8::ffff:1").status, 429);
    EXPECT_EQ(attempt(right, "2001:db8:0:1::1").status, 200);

    for (int i = 0; i < 15; ++i) {  // 20 failures: the login is under attack
        EXPECT_EQ(attempt(wrong, "10.2.0." + std::to_string(i)).status, 401);
    }
    EXPECT_EQ(attempt(wrong, "10.3.0.1").retryIn.count(), 0);  // the first turn is now
    std::vector<int64_t> waits;
    for (int i = 2; i <= 11; ++i) {
        const auto later = attempt(i == 11 ? right : wrong, "10.3.0." + std::to_string(i));
        EXPECT_EQ(later.status, 429);  // what a caller that does not wait would send
        waits.push_back(later.retryIn.count());
    }
    EXPECT_EQ(waits, (std::vector<int64_t>{2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000,
                                           18000, 20000}));
    const auto refused = attempt(wrong, "10.3.0.12");  // past the longest wait
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.retryIn.count(), 0);
    now_ += 20000;
    EXPECT_EQ(attempt(right, "10.3.0.11", true).status, 200);
}

// Concurrent guesses from one address, to two hub processes on one store,
// are checked no more often than the limit allows.
TEST_P(HubServiceTest, ConcurrentGuessesTakeTheLimitOnce) {
    registerAccount("ann@example.com", "right");
    auto other = kind_.open();
    hub::HubService second(*other, {}, nullptr, [this] { return now_; });
    std::atomic<int> checked{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            hub::HubService& service = t % 2 ? second : *service_;
            const int status =
                service
                    .handle({"POST",
                             "/v1/auth/login",
                             {},
                             "",
                             json{{"login", "ann@example.com"}, {"password", "guess"}}.dump(),
                             "10.0.0.1"})
                    .status;
            ++(status == 401 ? checked : refused);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(checked.load(), 5);
    EXPECT_EQ(refused.load(), 11);
}

// One invite or one code sent 16 times at once, to two hub processes on one
// store, is taken once.
TEST_P(HubServiceTest, InvitesAndCodesAreTakenOnceUnderConcurrency) {
    registerAccount("ann@example.com");
    auto other = kind_.open();
    hub::HubService second(*other, {}, nullptr, [this] { return now_; });
    for (auto* service : {service_.get(), &second}) {
        service->setKeyHasher([](std::string_view key) { return hub::digest(key); });
    }
    const std::string code = hub::newTypedCode(2);
    ASSERT_TRUE(
        store_->addCode(hub::digest(hub::normalisedCode(code)), "ann@example.com", now_ + 600000));
    const std::string spare = invite();
    const auto race = [&](auto body) {
        std::map<int, int> statuses;
        std::mutex mutex;
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t) {
            threads.emplace_back([&, t] {
                hub::HubService& service = t % 2 ? second : *service_;
                const auto [path, json] = body(t);
                const int status =
                    service
                        .handle({"POST", path, {}, "", json.dump(), "10.0.1." + std::to_string(t)})
                        .status;
                std::lock_guard lock(mutex);
                ++statuses[status];
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        return statuses;
    };
    EXPECT_EQ(race([&](int t) {
                  return std::pair<std::string, json>{
                      "/v1/auth/register",
                      {{"login", "new" + std::to_string(t)}, {"password", "k"}, {"invite", spare}}};
              }),
              (std::map<int, int>{{200, 1}, {403, 15}}));
    EXPECT_EQ(race([&](int) {
                  return std::pair<std::string, json>{"/v1/auth/redeem", {{"code", code}}};
              }),
              (std::map<int, int>{{200, 1}, {401, 15}}));
    EXPECT_EQ(store_->accounts().size(), 2u);
}

TEST_P(HubServiceTest, ConcurrentPushesOfOneAccountAreAllNumbered) {
    const std::string token = registerAccount("ann@example.com");
    // A second store on the same database stands for a second hub process.
    auto other = kind_.open();
    hub::HubService second(*other);
    constexpr int threadCount = 4;
    constexpr int pushCount = 15;
    constexpr int perPush = 5;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::vector<int64_t> seqs;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            hub::HubService& service = t % 2 ? second : *service_;
            for (int p = 0; p < pushCount; ++p) {
                json items = json::array();
                for (int i = 0; i < perPush; ++i) {
                    items.push_back(
                        item(std::to_string(t) + "-" + std::to_string(p) + "-" + std::to_string(i),
                             "b"));
                }
                auto reply = service.handle({"POST",
                                             "/v1/sync/vault",
                                             {},
                                             "Bearer " + token,
                                             json{{"items", items}}.dump(),
                                             "127.0.0.1"});
                ASSERT_EQ(reply.status, 200) << reply.body;
                const json parsed = json::parse(reply.body);
                std::lock_guard lock(mutex);
                for (const auto& result : parsed["results"]) {
                    seqs.push_back(result["seq"]);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    constexpr int total = threadCount * pushCount * perPush;
    EXPECT_EQ(std::set<int64_t>(seqs.begin(), seqs.end()).size(), size_t{total});
    // Paging through sees every record once, in order.
    std::set<std::string> ids;
    int64_t cursor = 0;
    int64_t last = 0;
    for (bool more = true; more;) {
        json page = pull(token, "vault", cursor, 100);
        for (const auto& record : page["items"]) {
            EXPECT_GT(record["seq"].get<int64_t>(), last);
            last = record["seq"];
            ids.insert(record["id"].get<std::string>());
        }
        cursor = page["cursor"];
        if (!page["more"].get<bool>()) {
            break;
        }
    }
    EXPECT_EQ(ids.size(), size_t{total});
    EXPECT_EQ(last, total);
}

// Two devices of one account over HTTP: a device that pulled before another
// pushed a later edit pushes its older one; the hub keeps the later edit,
// still numbers the older push, and the next pull brings the later edit.
TEST_P(HubServiceTest, AnOlderPushNeverReplacesANewerRecord) {
    registerAccount("ann@example.com", "key");
    auto second = post("/v1/auth/login", {{"login", "ann@example.com"}, {"password", "key"}});
    ASSERT_EQ(second.status, 200);
    hub::ServerOptions options;
    options.port = 0;
    hub::HubServer server(*service_, options);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    HubClient a(
        url, "",
        post("/v1/auth/login", {{"login", "ann@example.com"}, {"password", "key"}}).body["token"]);
    HubClient b(url, "", second.body["token"]);
    auto blobOf = [](const wire::PullPage& page, const std::string& id) {
        for (const auto& record : page.items) {
            if (record.id == id) {
                return record.blob;
            }
        }
        return std::string("(none)");
    };

    ASSERT_EQ(
        a.push("vault", json::array({item("x", "first", 100), item("_meta", "h1", 50)})).size(),
        2u);
    const int64_t aCursor = a.pull("vault", 0).cursor;
    ASSERT_EQ(b.push("vault", json::array({item("x", "b later", 300)})).size(), 1u);
    const auto results = a.push("vault", json::array({item("x", "a older", 200)}));
    ASSERT_EQ(results.size(), 1u);  // answered, so the device marks it pushed
    EXPECT_EQ(results[0].id, "x");
    EXPECT_GT(results[0].seq, 0);
    const auto again = a.pull("vault", aCursor);
    EXPECT_EQ(blobOf(again, "x"), "b later");
    EXPECT_EQ(again.items.back().updated, 300);
    EXPECT_EQ(blobOf(b.pull("vault", 0), "x"), "b later");

    // Equal times: the same record wins whatever the order of arrival.
    for (const auto& [first, then] : {std::pair<std::string, std::string>{"ant", "zebra"},
                                      std::pair<std::string, std::string>{"zebra", "ant"}}) {
        const std::string id = "tie-" + first;
        a.push("vault", json::array({item(id, first, 7)}));
        b.push("vault", json::array({item(id, then, 7)}));
        EXPECT_EQ(blobOf(a.pull("vault", 0), id), "zebra") << first << " then " << then;
    }

    // An item made a code elsewhere stays a code; the older login's pusher
    // finds it in the other collection.
    const int64_t totpCursor = a.pull("totp", 0).cursor;
    b.push("totp", json::array({item("x", "now a code", 400)}));
    a.push("vault", json::array({item("x", "a older still", 350)}));
    EXPECT_EQ(blobOf(a.pull("totp", totpCursor), "x"), "now a code");
    EXPECT_EQ(blobOf(a.pull("vault", 0), "x"), "(none)");

    // The header is whatever was pushed last: its own device decides.
    a.push("vault", json::array({item("_meta", "h2", 10)}));
    EXPECT_EQ(blobOf(b.pull("vault", 0), "_meta"), "h2");
}

// Pages are bounded by the bytes of their records (id and blob): `more` brings
// the rest, and a record larger than the bound still goes, alone.
TEST_P(HubServiceTest, PullPagesAreBoundedByBytes) {
    limits_.pageBytes = 1000;
    restart();
    const std::string token = registerAccount("ann@example.com");
    const auto sized = [](const std::string& id, size_t bytes) {
        return item(id, std::string(bytes - id.size(), 'b'));
    };
    ASSERT_EQ(pushItems(token, "totp",
                        json::array({sized("a", 400), sized("b", 400), sized("c", 400),
                                     sized("big", 3000), sized("d", 100), sized("e", 100)}))
                  .status,
              200);
    std::vector<std::vector<std::string>> pages;
    for (int64_t cursor = 0; pages.size() < 10;) {
        const json page = pull(token, "totp", cursor);
        pages.emplace_back();
        for (const auto& record : page["items"]) {
            pages.back().push_back(record["id"]);
        }
        cursor = page["cursor"];
        if (!page["more"].get<bool>()) {
            break;
        }
    }
    EXPECT_EQ(pages,
              (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}, {"big"}, {"d", "e"}}));

    // From cursor 0 the header leads the page and takes its share of it.
    ASSERT_EQ(pushItems(token, "vault",
                        json::array({sized("x", 400), sized("y", 400), sized("_meta", 300)}))
                  .status,
              200);
    const json first = pull(token, "vault", 0);
    ASSERT_EQ(first["items"].size(), 2u);
    EXPECT_EQ(first["items"][1]["id"], "x");
    EXPECT_EQ(first["more"], true);
}

// Each account keeps at most its quota of bytes: a push past it is refused
// whole; a replaced record counts the difference, a kept or deleted one frees
// what it may.
TEST_P(HubServiceTest, PushesStopAtTheAccountsQuota) {
    limits_.accountQuotaBytes = 1000;
    restart();
    const std::string ann = registerAccount("ann@example.com");
    const std::string bob = registerAccount("bob@example.com");
    const auto sized = [](const std::string& id, size_t bytes, int64_t updated) {
        return item(id, std::string(bytes - id.size(), 'b'), updated);
    };
    const auto ids = [&](const std::string& token) {
        std::vector<std::string> held;
        const json page = pull(token, "vault", 0);
        for (const auto& record : page["items"]) {
            held.push_back(record["id"].get<std::string>() + ":" +
                           std::to_string(record["blob"].get<std::string>().size() + 1));
        }
        return held;
    };
    ASSERT_EQ(pushItems(ann, "vault", json::array({sized("a", 500, 1)})).status, 200);
    const auto refused =
        pushItems(ann, "vault", json::array({sized("b", 300, 1), sized("c", 300, 1)}));
    EXPECT_EQ(refused.status, 507);
    EXPECT_EQ(refused.body["error"], messageText(Message::hubAccountFull));
    EXPECT_EQ(ids(ann), std::vector<std::string>{"a:500"});  // nothing of it stored

    // Replacing a record counts the difference, again and again.
    for (int64_t updated = 2; updated < 6; ++updated) {
        ASSERT_EQ(pushItems(ann, "vault", json::array({sized("a", 900, updated)})).status, 200)
            << updated;
    }
    // An older push the hub does not keep counts nothing.
    EXPECT_EQ(pushItems(ann, "vault", json::array({sized("a", 10, 1)})).status, 200);
    EXPECT_EQ(pushItems(ann, "vault", json::array({sized("b", 101, 1)})).status, 507);
    EXPECT_EQ(pushItems(ann, "vault", json::array({sized("b", 100, 1)})).status, 200);
    // Deleting frees the space; another account has its own.
    EXPECT_EQ(pushItems(ann, "vault", json::array({item("a", "", 9, true)})).status, 200);
    EXPECT_EQ(pushItems(ann, "vault", json::array({sized("c", 800, 1)})).status, 200);
    EXPECT_EQ(pushItems(bob, "vault", json::array({sized("z", 1000, 1)})).status, 200);
    EXPECT_EQ(ids(ann), (std::vector<std::string>{"b:100", "a:1", "c:800"}));

    // A store made before quotas counts what its accounts hold when it opens.
    store_.reset();
    kind_.database()->lease()->run("ALTER TABLE accounts DROP COLUMN used_bytes");
    store_ = kind_.open();
    std::map<std::string, int64_t> bytes;
    for (const auto& account : store_->accounts()) {
        bytes[account.login] = account.bytes;
    }
    EXPECT_EQ(bytes, (std::map<std::string, int64_t>{{"ann@example.com", 901},
                                                     {"bob@example.com", 1000}}));
}

// Runs each of the tests above once per store.
INSTANTIATE_TEST_SUITE_P(Stores, HubServiceTest, testing::Values("sqlite", "postgres"),
                         storeKindName);

// What the database file holds: hashes only, never a token or a key.
TEST(HubStoreSecrets, SqliteFileHoldsNoTokenOrKey) {
    StoreKind kind("sqlite");
    std::string token, invite, code;
    const std::string key = "3f8a0c2b9d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a";
    {
        // The inner block closes the service and the store before the files are read, so nothing
        // is left waiting to be written.
        auto store = kind.open();
        hub::HubService service(*store);
        invite = hub::newTypedCode(4);
        store->addInvite(hub::digest(hub::normalisedCode(invite)),
                         hub::HubService::systemNow() + 60000);
        auto reply =
            service.handle({"POST",
                            "/v1/auth/register",
                            {},
                            "",
                            json{{"login", "ann"}, {"password", key}, {"invite", invite}}.dump(),
                            "127.0.0.1"});
        ASSERT_EQ(reply.status, 200);
        token = json::parse(reply.body)["token"];
        code = hub::newTypedCode(2);
        store->addCode(hub::digest(hub::normalisedCode(code)), "ann",
                       hub::HubService::systemNow() + 60000);
    }
    std::string files;
    // Reads every file in the folder, not just the database, so a secret left in a journal beside
    // it would be found too.
    for (const auto& entry : std::filesystem::directory_iterator(kind.folder())) {
        files += readFile(entry.path());
    }
    ASSERT_NE(files.find("ann"), std::string::npos);  // the file is readable as bytes
    // Codes are looked for in their normalised form, because that is what gets hashed; a search
    // for the dashed text could miss a stored one.
    for (const std::string& secret :
         {token, key, hub::normalisedCode(code), hub::normalisedCode(invite)}) {
        EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    }
    // These two show that the sign-up did reach the files, in hashed form, so the searches above
    // did not succeed for want of data.
    EXPECT_NE(files.find("$argon2id$"), std::string::npos);
    EXPECT_NE(files.find(hub::digest(token)), std::string::npos);
}

// Every acknowledged push is on disk: the log is synced at each commit.
TEST(HubSqlite, CommitsAreSyncedToDisk) {
    TempFolder folder;
    auto pool = hub::openSqlite(folder.path() / "hub.sqlite", 1);
    EXPECT_EQ(pool->lease()->run("PRAGMA synchronous")[0][0], "2");  // FULL
    EXPECT_EQ(pool->lease()->run("PRAGMA journal_mode")[0][0], "wal");
}

TEST(HubSecrets, ArgonAndDigests) {
    const std::string hash = hub::hashAuthKey("key");
    // The cost settings are part of the hash text, along with the salt, so verifying needs nothing
    // but the hash and the key. Changing the settings changes this prefix.
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
    EXPECT_NE(hash, hub::hashAuthKey("key"));  // a salt of its own each time
    EXPECT_TRUE(hub::verifyAuthKey(hash, "key"));
    EXPECT_FALSE(hub::verifyAuthKey(hash, "kez"));
    // Text that isn't a hash counts as a mismatch and does not throw.
    EXPECT_FALSE(hub::verifyAuthKey("garbage", "key"));
    // The published SHA-256 test value for "abc", in lower-case hex. Stored digests depend on this
    // exact form, so a change would stop existing tokens and codes from matching.
    EXPECT_EQ(hub::digest("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Spaces, tabs and dashes are dropped and letters raised to upper case, so different ways of
    // typing a code give one digest.
    EXPECT_EQ(hub::normalisedCode(" ab-cd ef\t"), "ABCDEF");
    const std::string code = hub::newTypedCode(3);
    // Three groups of five characters and two dashes make 17.
    EXPECT_EQ(code.size(), 17u);
    // The alphabet leaves out I, O, 0 and 1, which are easily confused when a code is read and
    // typed.
    EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789-"), std::string::npos);
}

}  // namespace
