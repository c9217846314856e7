// vault-cli as a separate process: the JSON-lines bridge over the real engine,
// the hub sign-in and sync against the scripted test hub, and the people's
// subcommands with passwords on a descriptor.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/page_items.h"
#include "support/temp_folder.h"

using nlohmann::json;

namespace {

// The master password of the test vaults. It has 13 characters, above the minimum of 8 that
// vault.change enforces, and tests that feed it on a descriptor add the newline themselves.
const std::string masterPassword = "correct horse";

// A folder of its own for each "device": support folder, settings, data, and
// no reachable D-Bus, so the keychain gives up at once.
std::map<std::string, std::string> deviceEnvironment(const std::filesystem::path& root,
                                                     const std::string& hubUrl = "",
                                                     bool keychain = false) {
    // Built from nothing, so the developer's own LANG or HOME is not carried into the map. LANG is
    // absent, and the subcommand tests that use the map unchanged expect English texts, while the
    // bridge's errors come in Russian all the same.
    std::map<std::string, std::string> env = {
        {"HOME", root.string()},
        {"VAULT_SUPPORT", (root / "support").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string()},
        {"PATH", "/usr/bin:/bin"},
    };
    if (!hubUrl.empty()) {
        env["VAULT_HUB_URL"] = hubUrl;
    }
    // Both conditions are needed: a test has to ask for the keychain and a session bus has to
    // exist. Otherwise the path set above stays, where no bus listens.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); keychain && bus) {
        env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    }
    passSanitizerOptions(env);
    return env;
}

// `vault-cli bridge` driven line by line, keeping the state pushes and the
// "items" events it sends.
class BridgeClient {
  public:
    // With changes set, the process is started with --changes and reports saves as items events;
    // without it the tests wait for whole states.
    explicit BridgeClient(std::map<std::string, std::string> env, bool changes = false)
        : child_({.args = changes ? std::vector<std::string>{VAULT_CLI, "bridge", "--changes"}
                                  : std::vector<std::string>{VAULT_CLI, "bridge"},
                  .environment = std::move(env)}) {}

    // Sends one command and returns its reply line, collecting pushes on the way.
    json send(const json& message) {
        child_.writeLine(message.dump());
        // The default null id lets a message without an id be matched with a reply that has none.
        return replyTo(message.value("id", json()));
    }

    json call(const std::string& method, json args = json::object()) {
        return send({{"id", ++lastId_}, {"method", method}, {"args", std::move(args)}});
    }

    // Expects success. A null value and a missing one both come back as null, so the check for an
    // error is what tells a command that returns nothing from one that failed.
    json value(const std::string& method, json args = json::object()) {
        json reply = call(method, std::move(args));
        EXPECT_FALSE(reply.contains("error")) << method << ": " << reply.dump();
        return reply.value("value", json());
    }

    // The opposite of value: the command must fail, and its error text is returned for comparison,
    // or an empty string when there was none.
    std::string error(const std::string& method, json args = json::object()) {
        json reply = call(method, std::move(args));
        EXPECT_FALSE(reply.contains("value")) << method << ": " << reply.dump();
        return reply.value("error", "");
    }

    // Waits for a state push that satisfies `want` (pushes seen earlier count).
    json stateWhere(const std::function<bool(const json&)>& want) {
        // Goes through the stored pushes first and reads on when they run out. A line read by next
        // may be a reply or an items event, hence the inner loop, which repeats until a state has
        // been added.
        for (size_t i = 0;; ++i) {
            while (i >= pushes_.size()) {
                if (!next()) {
                    ADD_FAILURE() << "no matching state push";
                    return json();
                }
            }
            if (want(pushes_[i])) {
                json state = pushes_[i];
                // The match and the pushes before it are dropped, so the next wait cannot be met
                // by an older state. A match at index 2 removes three entries. The state is copied
                // out first because the erase destroys it.
                pushes_.erase(pushes_.begin(), pushes_.begin() + long(i) + 1);
                return state;
            }
        }
    }

    // The next "items" event (events seen earlier count).
    json nextChange() {
        while (changes_.empty()) {
            if (!next()) {
                ADD_FAILURE() << "no items event";
                return json();
            }
        }
        json change = changes_.front();
        changes_.erase(changes_.begin());
        return change;
    }

    // For text that is not valid JSON or must be sent as written; the caller then waits with
    // replyTo.
    void writeRaw(const std::string& line) { child_.writeLine(line); }
    // Reads until the reply with this id comes. Events met on the way are kept by next, but a
    // reply to another id is thrown away, so commands have to be sent and answered one at a time.
    json replyTo(const json& id) {
        for (;;) {
            auto line = next();
            if (!line) {
                ADD_FAILURE() << "no reply to " << id.dump();
                return json();
            }
            if (!line->contains("event") && line->value("id", json()) == id) {
                return *line;
            }
        }
    }

    // Closes stdin; the process must finish its work and exit 0.
    int finish() {
        // Output is read to its end before wait, because a child blocked on a full pipe would not
        // exit.
        child_.closeInput();
        while (next()) {
        }
        return child_.wait();
    }

  private:
    // The one place in this class where lines are read: it sorts events into their stores and
    // returns each line to the caller as well. Nothing comes back once the output has ended, and
    // replyTo, stateWhere and nextChange turn that into a test failure.
    std::optional<json> next() {
        auto line = child_.readLine();
        if (!line) {
            return std::nullopt;
        }
        json parsed = json::parse(*line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << *line;
        if (parsed.value("event", "") == "state") {
            pushes_.push_back(parsed["value"]);
        } else if (parsed.value("event", "") == "items") {
            changes_.push_back(parsed["value"]);
        } else {
            // Comparing the two with != demands exactly one of them: a reply carries a value or an
            // error, not both and not neither.
            EXPECT_TRUE(parsed.contains("value") != parsed.contains("error")) << *line;
        }
        return parsed;
    }

    ChildProcess child_;
    std::vector<json> pushes_;
    std::vector<json> changes_;
    int lastId_ = 0;
};

// A hub the devices sync through, over plain HTTP on loopback: the scripted
// vault-test-hub, or the real vault-hub on SQLite, on PostgreSQL, or as two
// processes sharing one PostgreSQL database (devices alternate between them).
class HubUnderTest {
  public:
    virtual ~HubUnderTest() = default;
    virtual std::string url(int device) const = 0;
    virtual std::string invite() = 0;
    virtual std::string code(const std::string& login) = 0;
};

std::map<std::string, std::string> hubEnvironment() {
    std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
    passSanitizerOptions(env);
    return env;
}

class TestHubProcess : public HubUnderTest {
  public:
    explicit TestHubProcess(const std::vector<std::string>& setup)
        : child_({.args = withSetup(setup), .environment = hubEnvironment()}) {
        // The hub's first line is JSON with its url; reading it here makes the constructor wait
        // until the hub has printed it.
        auto line = child_.readLine();
        info_ = line ? json::parse(*line, nullptr, false) : json();
    }
    std::string url(int) const override { return info_.value("url", ""); }
    // The invite and code it was started with.
    std::string invite() override { return "INVITE-1"; }
    std::string code(const std::string&) override { return "CODE-1"; }

  private:
    static std::vector<std::string> withSetup(const std::vector<std::string>& setup) {
        std::vector<std::string> args = {VAULT_TEST_HUB, "--http"};
        args.insert(args.end(), setup.begin(), setup.end());
        return args;
    }

    ChildProcess child_;
    json info_;
};

class VaultHubProcesses : public HubUnderTest {
  public:
    // `serveOptions`: more options of serve, such as a quota.
    VaultHubProcesses(std::string store, int processes,
                      const std::vector<std::string>& serveOptions = {})
        : store_(std::move(store)) {
        // The processes share one data folder and one store. Each asks for port 0, so the system
        // picks a free port and several hubs can run side by side; the real address is learned
        // from the line it prints.
        for (int i = 0; i < processes; ++i) {
            auto args = command("serve");
            args.insert(args.end(), {"--http", "--listen", "127.0.0.1:0", "--threads", "4"});
            args.insert(args.end(), serveOptions.begin(), serveOptions.end());
            hubs_.push_back(std::make_unique<ChildProcess>(
                ChildProcess::Options{.args = args, .environment = hubEnvironment()}));
            const std::string line = hubs_.back()->readLine().value_or("");
            const std::string prefix = "listening ";
            // Cuts the prefix off and keeps the address. Any other first line, or none, is stored
            // as an empty string, which the journey checks for before it starts a device.
            urls_.push_back(line.starts_with(prefix) ? line.substr(prefix.size()) : "");
        }
    }
    // With two hubs, devices 0 and 2 use the first and device 1 the second, so the journey's
    // devices meet through the shared database.
    std::string url(int device) const override { return urls_[device % urls_.size()]; }
    std::string invite() override { return admin({"invite"}); }
    std::string code(const std::string& login) override { return admin({"code", login}); }

  private:
    // The subcommand comes first and the options that locate the data follow, the same for serve
    // and for the admin commands, so that they work on one hub's data. An empty store leaves
    // --store out.
    std::vector<std::string> command(const std::string& name) const {
        std::vector<std::string> args = {VAULT_HUB, name, "--data", dir_.path().string()};
        if (!store_.empty()) {
            args.insert(args.end(), {"--store", store_});
        }
        return args;
    }
    // Runs an admin command to its end beside the serving processes. The first element is the
    // subcommand and the rest go after the common options: code, then --data and its folder, then
    // the login. The first line of the output is the answer.
    std::string admin(const std::vector<std::string>& extra) const {
        auto args = command(extra[0]);
        args.insert(args.end(), extra.begin() + 1, extra.end());
        RunResult result = runToEnd({.args = args, .environment = hubEnvironment(), .input = ""});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }

    // Members are destroyed in reverse order, so the hub processes go before the folder that holds
    // their data. The constructor also needs the folder before it builds the first command.
    TempFolder dir_;
    std::string store_;
    std::vector<std::unique_ptr<ChildProcess>> hubs_;
    std::vector<std::string> urls_;
};

// The hubs the journeys run against; PostgreSQL ones only inside
// tests/support/postgres-run.
std::unique_ptr<HubUnderTest> startHub(const std::string& kind, const std::string& login) {
    // The scripted hub is given its invite and its code here, and the code is tied to the login.
    if (kind == "test_hub") {
        return std::make_unique<TestHubProcess>(
            std::vector<std::string>{"--invite", "INVITE-1", "--code", "CODE-1:" + login});
    }
    if (kind == "sqlite") {
        return std::make_unique<VaultHubProcesses>("", 1);
    }
    const char* postgres = std::getenv("VAULT_TEST_POSTGRES");
    // An unset variable and an empty one both mean no database; the null result makes the journey
    // skip itself.
    if (postgres == nullptr || *postgres == '\0') {
        return nullptr;
    }
    // Any kind that reaches this line other than postgres gets two processes, which is how
    // two_hubs_postgres is served.
    return std::make_unique<VaultHubProcesses>(postgres, kind == "postgres" ? 1 : 2);
}

TEST(CliBridge, FramingOfBadLines) {
    TempFolder dir;
    BridgeClient bridge(deviceEnvironment(dir.path()));
    bridge.writeRaw("not json");
    // A line that cannot be parsed has no id to return, so the reply has none either; replyTo with
    // null finds it because a missing id reads as null.
    EXPECT_EQ(bridge.replyTo(json()), json({{"error", "bad message"}}));
    // When the message does parse, its id comes back with the error, as a number or a string just
    // as it was sent.
    EXPECT_EQ(bridge.send({{"id", 5}}), json({{"id", 5}, {"error", "bad message"}}));
    EXPECT_EQ(bridge.send({{"id", "a"}, {"method", 1}}),
              json({{"id", "a"}, {"error", "bad message"}}));
    EXPECT_EQ(bridge.error("STATE"), "unknown method");
    // An item nested far too deep is refused by the message's id, and the
    // bridge carries on.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The item holds 200000 arrays one inside another, written as text so that the test does not
    // have to build such a value itself.
    bridge.writeRaw(R"({"id":"deep","method":"item.save","args":{"item":)" + deep + "}}");
    EXPECT_EQ(bridge.replyTo("deep"),
              json({{"id", "deep"}, {"error", "Слишком глубокая вложенность в сообщении"}}));
    EXPECT_EQ(bridge.value("theme", {{"dark", false}}), nullptr);
    EXPECT_EQ(bridge.value("qr.image"), nullptr);
    EXPECT_EQ(bridge.error("qr.image", {{"file", (dir.path() / "none.png").string()}}),
              "На картинке не нашёл QR-код");
    EXPECT_EQ(bridge.finish(), 0);
}

TEST(CliBridge, VaultLifecycleWithPushes) {
    TempFolder dir;
    BridgeClient bridge(deviceEnvironment(dir.path()));
    EXPECT_EQ(bridge.value("state")["hasVault"], false);

    EXPECT_EQ(bridge.value("vault.create", {{"password", masterPassword}}), nullptr);
    // The state is pushed apart from the reply, so the test waits for one that fits and does not
    // assume which comes first.
    bridge.stateWhere([](const json& s) { return s["hasVault"] == true && s["locked"] == false; });

    json id =
        bridge.value("item.save", {{"item", {{"t", "login"}, {"title", "Mail"}, {"pass", "p1"}}}});
    bridge.value("item.save",
                 {{"item", {{"t", "totp"}, {"issuer", "Acme"}, {"secret", "JBFHX9CSUMMI2IFV"}}}});
    bridge.stateWhere([](const json& s) { return s["items"].size() == 2; });

    json codes = bridge.value("totp.codes");
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0]["code"].get<std::string>().size(), 6u);

    // The first line is a header, so one row is counted. The vault now holds three items.
    EXPECT_EQ(bridge.value("csv.import", {{"text", "name,password\nBank,pw2\n"}}), 1);
    std::string csv = bridge.value("csv.export");
    EXPECT_NE(csv.find("\"Mail\",\"\",\"\",\"p1\",\"\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"Bank\",\"\",\"\",\"pw2\",\"\""), std::string::npos) << csv;
    EXPECT_EQ(bridge.value("item.delete", {{"id", id}}), nullptr);
    // 3 - 1 = 2 items again. The earlier push with two items was dropped when it was matched, so
    // it cannot answer this wait.
    bridge.stateWhere([](const json& s) { return s["items"].size() == 2; });

    EXPECT_EQ(bridge.value("vault.lock"), nullptr);
    bridge.stateWhere([](const json& s) { return s["locked"] == true && s["items"].empty(); });
    EXPECT_EQ(bridge.error("vault.unlock", {{"password", "wrong password"}}),
              "Неверный мастер-пароль");
    EXPECT_EQ(bridge.value("vault.unlock", {{"password", masterPassword}}), nullptr);
    bridge.stateWhere([](const json& s) { return s["locked"] == false; });

    // Five characters are under the minimum of eight. The refusal changes nothing, as the next
    // call still gives the same old password.
    EXPECT_EQ(bridge.error("vault.change", {{"old", masterPassword}, {"new", "short"}}),
              "Мастер-пароль должен быть не короче 8 символов");
    EXPECT_EQ(bridge.value("vault.change", {{"old", masterPassword}, {"new", "battery staple"}}),
              nullptr);
    bridge.value("vault.lock");
    EXPECT_EQ(bridge.error("vault.unlock", {{"password", masterPassword}}),
              "Неверный мастер-пароль");
    EXPECT_EQ(bridge.value("vault.unlock", {{"password", "battery staple"}}), nullptr);
    EXPECT_EQ(bridge.value("state")["items"].size(), 2u);

    EXPECT_EQ(bridge.value("vault.wipe"), nullptr);
    bridge.stateWhere([](const json& s) { return s["hasVault"] == false; });
    EXPECT_EQ(bridge.finish(), 0);
}

// Asked for changes, the bridge sends what a save changed, not the whole state.
TEST(CliBridge, ChangesComeAsItemsEventsWhenAsked) {
    TempFolder dir;
    BridgeClient bridge(deviceEnvironment(dir.path()), true);
    EXPECT_EQ(bridge.value("vault.create", {{"password", masterPassword}}), nullptr);
    bridge.stateWhere([](const json& s) { return s["locked"] == false; });
    json kept = bridge.value("item.save", {{"item", {{"t", "note"}, {"title", "Kept"}}}});
    json id = bridge.value("item.save", {{"item", {{"t", "login"}, {"title", "Mail"}}}});
    bridge.value("item.delete", {{"id", kept}});
    json items = json::array();
    // Rebuilds the list from the events alone until just Mail is left. The loop does not count the
    // events; it checks that rev grows from one to the next and that no event carries the whole
    // list.
    for (uint64_t rev = 0; items.size() != 1 || items[0]["id"] != id;) {
        json change = bridge.nextChange();
        EXPECT_FALSE(change.contains("items"));
        EXPECT_GT(change["rev"].get<uint64_t>(), rev);
        rev = change["rev"].get<uint64_t>();
        applyItemsChange(items, change["changed"], change["removed"]);
    }
    EXPECT_EQ(bridge.finish(), 0);
}

TEST(CliBridge, SecondProcessOnTheSameFolderIsRefused) {
    TempFolder dir;
    auto env = deviceEnvironment(dir.path());
    BridgeClient first(env);
    first.value("vault.create", {{"password", masterPassword}});

    // The first bridge is still running, so the second must end by itself with status 4 and a
    // message in English, unlike the errors on the JSON lines.
    RunResult second = runToEnd({.args = {VAULT_CLI, "bridge"}, .environment = env, .input = ""});
    EXPECT_EQ(second.status, 4);
    EXPECT_NE(second.err.find("The vault is already open in another program"), std::string::npos)
        << second.err;
    EXPECT_EQ(first.finish(), 0);
}

class CliHubJourney : public testing::TestWithParam<std::string> {};

// Three devices on one account: sign-up with an invite, sign-in with the
// password, sign-in with a one-time code, a password change on one device that
// relocks the others, edits that reach every device, and sign-out.
TEST_P(CliHubJourney, DevicesSignInSyncRelockAndSignOut) {
    // Logins differ per hub kind, as the PostgreSQL kinds share one cluster.
    const std::string login = "ann-" + GetParam() + "@example.com";
    auto hub = startHub(GetParam(), login);
    if (!hub) {
        GTEST_SKIP() << "needs tests/support/postgres-run";
    }
    ASSERT_FALSE(hub->url(0).empty());
    TempFolder dir;
    // A last above 0 is asked for as well as idle, so that a finished sync is waited for, not just
    // the absence of a running one.
    auto synced = [](const json& s) {
        return s["signedIn"] == true && s["sync"]["state"] == "idle" && s["sync"]["last"] > 0;
    };
    // Runs one sync that starts after everything sent so far, and returns the
    // state it ends in. The snapshot's "last" tells one finished sync from
    // the next; a sync already under way is waited out first.
    auto syncNow = [](BridgeClient& device) {
        json now = device.value("state");
        if (now["sync"]["state"] == "syncing") {
            now = device.stateWhere([](const json& s) { return s["sync"]["state"] != "syncing"; });
        }
        const double before = now["sync"]["last"];
        EXPECT_EQ(device.value("sync.now"), nullptr);
        // An error ends the wait too, so a caller sees a failed sync instead of waiting on for an
        // idle state. The phone's relock below is read this way.
        return device.stateWhere([before](const json& s) {
            return s["sync"]["state"] == "error" ||
                   (s["sync"]["state"] == "idle" && s["sync"]["last"].get<double>() > before);
        });
    };

    BridgeClient laptop(deviceEnvironment(dir.path() / "laptop", hub->url(0)));
    EXPECT_EQ(laptop.value("state")["hubReady"], true);
    laptop.value("vault.create", {{"password", masterPassword}});
    laptop.value("item.save", {{"item", {{"t", "note"}, {"title", "shared"}}}});
    // A wrong invite must not use up the login: the same one registers right after.
    EXPECT_EQ(laptop.error("account.register",
                           {{"login", login}, {"password", "hub password"}, {"invite", "WRONG"}}),
              "Неверный ключ регистрации");
    EXPECT_EQ(
        laptop.value("account.register",
                     {{"login", login}, {"password", "hub password"}, {"invite", hub->invite()}}),
        nullptr);
    EXPECT_EQ(laptop.stateWhere(synced)["email"], login);

    BridgeClient phone(deviceEnvironment(dir.path() / "phone", hub->url(1)));
    EXPECT_EQ(phone.error("account.login", {{"login", login}, {"password", "nope"}}),
              "Неверный логин или пароль");
    // The login is typed in capitals with blanks around it and must still find the account.
    std::string shouted = login;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    EXPECT_EQ(phone.value("account.login",
                          {{"login", "  " + shouted + "\t"}, {"password", "hub password"}}),
              nullptr);
    // Signing in brings the vault from the hub but not its password, so the phone has a vault that
    // stays locked until the master password is given.
    phone.stateWhere([](const json& s) {
        return s["hasVault"] == true && s["locked"] == true && s["sync"]["state"] == "idle";
    });
    phone.value("vault.unlock", {{"password", masterPassword}});
    json state = phone.stateWhere([](const json& s) { return s["locked"] == false; });
    ASSERT_EQ(state["items"].size(), 1u);
    EXPECT_EQ(state["items"][0]["title"], "shared");

    BridgeClient tablet(deviceEnvironment(dir.path() / "tablet", hub->url(2)));
    EXPECT_EQ(tablet.error("account.code", {{"code", "WRONG-CODE"}}), "Код не подошёл или устарел");
    // The wrong code before it does not spoil the right one. hub->code asks vault-hub for a code,
    // while the scripted hub returns its fixed one.
    EXPECT_EQ(tablet.value("account.code", {{"code", hub->code(login)}}), nullptr);
    EXPECT_EQ(tablet.stateWhere(synced)["email"], login);

    // A new master password on the laptop: the phone is relocked and opens
    // with the new one only; the phone's later edit reaches the laptop.
    EXPECT_EQ(laptop.value("vault.change", {{"old", masterPassword}, {"new", "battery staple"}}),
              nullptr);
    // The order matters: the laptop has to upload the new vault before the phone's sync can find
    // the password changed.
    EXPECT_EQ(syncNow(laptop)["sync"]["state"], "idle");
    json relocked = syncNow(phone);
    EXPECT_EQ(relocked["locked"], true);
    EXPECT_EQ(relocked["sync"]["error"],
              "Мастер-пароль изменён на другом устройстве: введите новый");
    EXPECT_EQ(phone.error("vault.unlock", {{"password", masterPassword}}),
              "Неверный мастер-пароль");
    EXPECT_EQ(phone.value("vault.unlock", {{"password", "battery staple"}}), nullptr);
    phone.value("item.save", {{"item", {{"t", "login"}, {"title", "Bank"}, {"pass", "p"}}}});
    EXPECT_EQ(syncNow(phone)["sync"]["state"], "idle");
    // The phone's sync above uploads the edit and this one brings it down: the shared note and the
    // Bank login make two.
    EXPECT_EQ(syncNow(laptop)["items"].size(), 2u);

    // The tablet has not been unlocked so far, so it has no open vault to relock: it takes the
    // newest one and opens with the new password at once.
    EXPECT_EQ(syncNow(tablet)["sync"]["state"], "idle");
    EXPECT_EQ(tablet.value("vault.unlock", {{"password", "battery staple"}}), nullptr);
    EXPECT_EQ(tablet.value("state")["items"].size(), 2u);

    EXPECT_EQ(phone.value("account.signout"), nullptr);
    phone.stateWhere([](const json& s) { return s["signedIn"] == false && s["email"].is_null(); });
    for (BridgeClient* device : {&laptop, &phone, &tablet}) {
        EXPECT_EQ(device->finish(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Hubs, CliHubJourney,
                         testing::Values("test_hub", "sqlite", "postgres", "two_hubs_postgres"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // The kind becomes part of the test's name, where GoogleTest takes
                             // letters, digits and underscores, so a new kind must not contain a
                             // dash.
                             return info.param;
                         });

// The people's subcommands, passwords on descriptor 3.
RunResult cli(const std::filesystem::path& root, std::vector<std::string> args,
              const std::string& passwords = "", std::map<std::string, std::string> env = {}) {
    // The descriptor option belongs to the program, not to a subcommand, so it goes in front: list
    // becomes vault-cli --password-fd 3 list.
    args.insert(args.begin(), {VAULT_CLI, "--password-fd", "3"});
    // An empty env stands for the default device. Each line of passwords answers one question, in
    // the order the command asks, so the master password comes first for commands that open the
    // vault.
    return runToEnd({.args = args,
                     .environment = env.empty() ? deviceEnvironment(root) : env,
                     .fd3 = passwords,
                     .input = ""});
}

TEST(CliCommands, PeopleCommandsWithPasswordsOnADescriptor) {
    TempFolder dir;
    const auto& root = dir.path();
    EXPECT_EQ(cli(root, {"init"}, masterPassword + "\n").status, 0);
    EXPECT_EQ(cli(root, {"init"}, masterPassword + "\n").status, 1);

    RunResult added = cli(root, {"add", "--title", "Mail", "--user", "ann", "--generate", "24"},
                          masterPassword + "\n");
    ASSERT_EQ(added.status, 0) << added.err;
    std::string id = added.out.substr(0, added.out.find('\n'));
    EXPECT_EQ(id.size(), 24u);
    // The link holds the code's secret, so it comes on the descriptor as the second line instead
    // of among the arguments.
    EXPECT_EQ(cli(root, {"add", "--type", "totp"},
                  masterPassword + "\notpauth://totp/Acme:ann?secret=JBFHX9CSUMMI2IFV\n")
                  .status,
              0);

    RunResult list = cli(root, {"list"}, masterPassword + "\n");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(id + "\tlogin\tMail\tann\n"), std::string::npos) << list.out;

    RunResult hidden = cli(root, {"show", "Mail"}, masterPassword + "\n");
    EXPECT_NE(hidden.out.find("\n  Password   ******** (--reveal shows it)\n"), std::string::npos)
        << hidden.out;
    RunResult shown = cli(root, {"show", "--reveal", id}, masterPassword + "\n");
    EXPECT_EQ(shown.out.find("********"), std::string::npos) << shown.out;
    // Status 3 means that no item fits, apart from 1 for a failure and 2 for wrong usage.
    EXPECT_EQ(cli(root, {"show", "Nothing"}, masterPassword + "\n").status, 3);

    RunResult codes = cli(root, {"totp", "Acme"}, masterPassword + "\n");
    EXPECT_EQ(codes.status, 0) << codes.err;
    // The code and the seconds left change with time, so a pattern is used: six digits, the
    // seconds, then the issuer with the account.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        codes.out, testing::internal::RE("^[0-9]{6}  [0-9]+s  Acme \\(ann\\)\n$")))
        << codes.out;

    RunResult wrong = cli(root, {"list"}, "wrong password\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "vault-cli: Wrong master password\n");

    auto exported = root / "out.csv";
    EXPECT_EQ(cli(root, {"export", exported.string()}, masterPassword + "\n").status, 0);
    struct stat info {};
    ASSERT_EQ(::stat(exported.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(exported).find("\"Mail\""), std::string::npos);

    writeFile(root / "in.csv", "name,password\nBank,pw\n");
    EXPECT_EQ(cli(root, {"import", (root / "in.csv").string()}, masterPassword + "\n").out,
              "imported 1\n");
    EXPECT_EQ(cli(root, {"rm", "Bank"}, masterPassword + "\n").status, 0);

    // passwd reads the old password and then the new one. Mail and Acme remain, as Bank was
    // removed, which makes two lines below.
    EXPECT_EQ(cli(root, {"passwd"}, masterPassword + "\nbattery staple\n").status, 0);
    EXPECT_EQ(cli(root, {"list"}, masterPassword + "\n").status, 1);
    RunResult after = cli(root, {"list"}, "battery staple\n");
    EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'), 2) << after.out;
}

// Everything leaves and comes back: a backup restored after the items went,
// and the codes as links, as a file and as a QR image of that file.
TEST(CliCommands, BackupRestoreAndImportsOfOtherFormats) {
    TempFolder dir;
    const auto root = dir.path() / "device";
    ASSERT_EQ(cli(root, {"init"}, masterPassword + "\n").status, 0);
    ASSERT_EQ(
        cli(root, {"add", "--title", "Mail", "--generate", "16"}, masterPassword + "\n").status, 0);
    ASSERT_EQ(cli(root, {"add", "--type", "totp", "--url", "acme.example"},
                  masterPassword + "\notpauth://totp/Acme:ann?secret=JBFHX9CSUMMI2IFV\n")
                  .status,
              0);
    const auto file = dir.path() / "backup.json";
    // The second line is the backup's own password, which need not be the master password.
    RunResult made = cli(root, {"backup", file.string()}, masterPassword + "\nbackup password\n");
    EXPECT_EQ(made.out, "backed up 2 item(s) to " + file.string() + "\n") << made.err;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Kept for comparison with the other device's list after the restore. The list shows ids, so
    // equal output means that the items kept theirs.
    const std::string before = cli(root, {"list"}, masterPassword + "\n").out;
    EXPECT_EQ(cli(root, {"rm", "Mail"}, masterPassword + "\n").status, 0);
    EXPECT_EQ(cli(root, {"rm", "Acme"}, masterPassword + "\n").status, 0);
    RunResult wrong =
        cli(root, {"restore", file.string()}, masterPassword + "\nnot the password\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("Wrong backup password"), std::string::npos) << wrong.err;
    // The deletions are later changes than the backup: they stay.
    EXPECT_EQ(cli(root, {"restore", file.string()}, masterPassword + "\nbackup password\n").out,
              "added 0, updated 0, skipped 2\n");

    const auto other = dir.path() / "other";
    ASSERT_EQ(cli(other, {"init"}, masterPassword + "\n").status, 0);
    // This device never had the items and knows of no deletion, so both are added.
    EXPECT_EQ(cli(other, {"restore", file.string()}, masterPassword + "\nbackup password\n").out,
              "added 2, updated 0, skipped 0\n");
    EXPECT_EQ(cli(other, {"list"}, masterPassword + "\n").out, before);
    // The code's site came through the backup; neither export carries it.
    EXPECT_NE(cli(other, {"show", "Acme"}, masterPassword + "\n").out.find("\n  Site "),
              std::string::npos);
    const std::string csv = cli(other, {"export"}, masterPassword + "\n").out;
    EXPECT_EQ(csv.find("acme.example"), std::string::npos) << csv;

    const auto links = dir.path() / "codes.txt";
    // One line for one code: the login has no place in this export. Defaults such as six digits
    // and 30 seconds are written out although the link that was added left them out.
    ASSERT_EQ(cli(other, {"export", "--codes", links.string()}, masterPassword + "\n").status, 0);
    EXPECT_EQ(readFile(links),
              "otpauth://totp/Acme:ann?secret=JBFHX9CSUMMI2IFV&issuer=Acme&algorithm=SHA1"
              "&digits=6&period=30\n");
    // A dry run just reads the file and needs no password, so none is passed.
    EXPECT_EQ(cli(root, {"import", "--dry-run", links.string()}).out,
              "found 0 login(s), 1 code(s), 0 note(s)\n");
    const auto image = dir.path() / "codes.png";
    // The command goes through a shell, so the link is put in single quotes; a bare & in it would
    // end the command early.
    ASSERT_EQ(std::system(
                  ("qrencode -s 6 -o '" + image.string() + "' '" + readFile(links) + "'").c_str()),
              0);
    EXPECT_EQ(cli(root, {"import", image.string()}, masterPassword + "\n").out, "imported 1\n");
    // Our own images, for a phone, read back as the same code.
    const auto folder = dir.path() / "for the phone";
    RunResult drawn = cli(other, {"export", "--qr", folder.string()}, masterPassword + "\n");
    // The count goes to the error output, and the image's name starts with its number, then the
    // label.
    EXPECT_EQ(drawn.err, "1 QR image written to " + folder.string() + "\n");
    const auto drawnImage = folder / "1 Acme (ann).png";
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(drawnImage).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(cli(root, {"import", "--dry-run", drawnImage.string()}).out,
              "found 0 login(s), 1 code(s), 0 note(s)\n");
    RunResult unknown = cli(root, {"import", file.string()}, masterPassword + "\n");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("This is a Vault backup"), std::string::npos) << unknown.err;
}

// A held file is a vault file of the old master password beside the vault.
TEST(CliCommands, HeldChangesComeBackWithTheOldPassword) {
    TempFolder dir;
    const auto elsewhere = dir.path() / "elsewhere";
    const auto root = dir.path() / "device";
    ASSERT_EQ(cli(elsewhere, {"init"}, "old password\n").status, 0);
    ASSERT_EQ(cli(elsewhere, {"add", "--type", "note", "--title", "Held"}, "old password\n").status,
              0);
    ASSERT_EQ(cli(root, {"init"}, masterPassword + "\n").status, 0);
    // The copy gets the name the program looks for: the vault's file name, then held- and 16 hex
    // digits.
    std::filesystem::copy_file(elsewhere / "support" / "vault.json",
                               root / "support" / "vault.json.held-0123456789abcdef");

    // Counting the held files needs no password.
    EXPECT_EQ(cli(root, {"held"}).out, "1\n");
    // recover wants the current master password and then the one of the held file. A failed try
    // must leave the file in place, since the next call recovers from it.
    RunResult wrong = cli(root, {"recover"}, masterPassword + "\n" + masterPassword + "\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("Wrong master password"), std::string::npos) << wrong.err;
    RunResult recovered = cli(root, {"recover"}, masterPassword + "\nold password\n");
    EXPECT_EQ(recovered.out, "recovered 1\n") << recovered.err;
    EXPECT_EQ(cli(root, {"held"}).out, "0\n");
    EXPECT_NE(cli(root, {"list"}, masterPassword + "\n").out.find("\tnote\tHeld\t"),
              std::string::npos);
}

TEST(CliCommands, UsageAndGenerator) {
    TempFolder dir;
    RunResult gen = cli(dir.path(), {"gen", "-l", "32", "--no-symbols", "--no-upper"});
    EXPECT_EQ(gen.status, 0);
    ASSERT_EQ(gen.out.size(), 33u);
    // The allowed set has no l, o, 0 or 1, which are easily mistaken for one another, and no
    // capitals or symbols, as the options ask.
    EXPECT_EQ(gen.out.find_first_not_of("abcdefghijkmnpqrstuvwxyz23456789\n"), std::string::npos);

    // Wrong usage gives status 2, whether the command is absent, unknown or lacks its argument;
    // asking for help is a success.
    EXPECT_EQ(cli(dir.path(), {}).status, 2);
    EXPECT_EQ(cli(dir.path(), {"frobnicate"}).status, 2);
    EXPECT_EQ(cli(dir.path(), {"show"}).status, 2);
    RunResult help = cli(dir.path(), {"show", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--reveal"), std::string::npos);

    // No terminal and no descriptor: refuse rather than read the password from stdin.
    RunResult noTty = runToEnd(
        {.args = {VAULT_CLI, "init"}, .environment = deviceEnvironment(dir.path()), .input = ""});
    EXPECT_EQ(noTty.status, 2) << noTty.err;
}

// A sign-in whose first sync fails must not look like a success: the
// changes made before it are still only on this device. The scripted hub
// fails every push; vault-hub (on SQLite, or on PostgreSQL inside
// tests/support/postgres-run) refuses it for the account's quota.
class CliLogin : public testing::TestWithParam<std::string> {};

TEST_P(CliLogin, ReportsAFailedFirstSync) {
    std::unique_ptr<HubUnderTest> hub;
    std::string reason;
    const char* postgres = std::getenv("VAULT_TEST_POSTGRES");
    if (GetParam() == "test_hub") {
        // The --fail option names the request and the status to return: a POST to the vault's sync
        // path gets 500.
        hub = std::make_unique<TestHubProcess>(
            std::vector<std::string>{"--invite", "INVITE-1", "--fail", "POST:/v1/sync/vault:500"});
        reason = "The hub failed on purpose";
    } else if (GetParam() == "sqlite" || (postgres != nullptr && *postgres != '\0')) {
        // A quota of 1 is too small for the vault, so a hub that works otherwise refuses the
        // upload.
        hub = std::make_unique<VaultHubProcesses>(GetParam() == "sqlite" ? "" : postgres, 1,
                                                  std::vector<std::string>{"--quota", "1"});
        reason = "ask the server's administrator to raise the quota";
    } else {
        GTEST_SKIP() << "needs tests/support/postgres-run";
    }
    TempFolder dir;
    auto env = deviceEnvironment(dir.path(), hub->url(0));
    env["LANG"] = "en_GB.UTF-8";
    ASSERT_EQ(cli(dir.path(), {"init"}, masterPassword + "\n", env).status, 0);
    ASSERT_EQ(cli(dir.path(), {"add", "--type", "note", "--title", "Only here"},
                  masterPassword + "\n", env)
                  .status,
              0);
    // Logins differ per hub kind and from the journey's: the PostgreSQL kinds share a cluster.
    RunResult login =
        cli(dir.path(), {"login", "bea-" + GetParam() + "@example.com", "--invite", hub->invite()},
            "hub password\n", env);
    // Status 1 although the sign-in itself was accepted; the message has to give both the failed
    // sync and its reason.
    EXPECT_EQ(login.status, 1) << login.out;
    EXPECT_NE(login.err.find("first sync failed"), std::string::npos) << login.err;
    EXPECT_NE(login.err.find(reason), std::string::npos) << login.err;
}

INSTANTIATE_TEST_SUITE_P(Hubs, CliLogin, testing::Values("test_hub", "sqlite", "postgres"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// A vault with a login "Mail" (user ann) and a code "Acme".
std::string vaultWithTwoItems(const std::filesystem::path& root) {
    // Uses EXPECT rather than ASSERT because ASSERT returns without a value and does not compile
    // in a function that returns one.
    EXPECT_EQ(cli(root, {"init"}, masterPassword + "\n").status, 0);
    RunResult added = cli(root, {"add", "--title", "Mail", "--user", "ann", "--generate", "24"},
                          masterPassword + "\n");
    EXPECT_EQ(cli(root, {"add", "--type", "totp"},
                  masterPassword + "\notpauth://totp/Acme:ann?secret=JBFHX9CSUMMI2IFV\n")
                  .status,
              0);
    return added.out.substr(0, added.out.find('\n'));
}

// One language per run, the locale's: the command line's own texts, the
// catalogue's messages, the card's labels and the parser's complaints. The
// Russian locale need not be installed (a fresh system has C.UTF-8 only).
TEST(CliCommands, SpeaksTheLocalesLanguage) {
    TempFolder dir;
    const auto& root = dir.path();
    vaultWithTwoItems(root);
    struct Case {
        std::string lang, wrongPassword, label, noItem, unexpected, subcommands;
    } cases[] = {
        {"ru_RU.UTF-8", "vault-cli: Неверный мастер-пароль\n", "  Имя пользователя  ann\n",
         "vault-cli: нет записи «Nothing»\n", "vault-cli: лишний аргумент: frobnicate\n",
         "\nКоманды:\n"},
        {"en_GB.UTF-8", "vault-cli: Wrong master password\n", "  User name  ann\n",
         "vault-cli: no item is called \"Nothing\"\n",
         "vault-cli: unexpected argument: frobnicate\n", "\nSubcommands:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        auto env = deviceEnvironment(root);
        // LANG alone changes between the rounds; the vault is shared, since these commands change
        // nothing in it.
        env["LANG"] = c.lang;
        EXPECT_EQ(cli(root, {"list"}, "wrong password\n", env).err, c.wrongPassword);
        RunResult card = cli(root, {"show", "Mail"}, masterPassword + "\n", env);
        EXPECT_NE(card.out.find(c.label), std::string::npos) << card.out;
        RunResult missing = cli(root, {"show", "Nothing"}, masterPassword + "\n", env);
        EXPECT_EQ(missing.status, 3);
        EXPECT_EQ(missing.err, c.noItem);
        RunResult usage = cli(root, {"list", "frobnicate"}, "", env);
        EXPECT_EQ(usage.status, 2);
        EXPECT_TRUE(usage.err.starts_with(c.unexpected)) << usage.err;
        EXPECT_NE(cli(root, {"--help"}, "", env).out.find(c.subcommands), std::string::npos);
    }
}

TEST(CliCommands, JsonForScripts) {
    TempFolder dir;
    const auto& root = dir.path();
    const std::string id = vaultWithTwoItems(root);

    json list = json::parse(cli(root, {"list", "--json"}, masterPassword + "\n").out);
    ASSERT_EQ(list.size(), 2u);
    // Comparing the whole object also shows that the list has no further fields, such as the
    // password.
    EXPECT_EQ(list[0], json({{"id", id}, {"type", "login"}, {"name", "Mail"}, {"user", "ann"}}));

    json hidden = json::parse(cli(root, {"show", "Mail", "--json"}, masterPassword + "\n").out);
    EXPECT_EQ(hidden["user"], "ann");
    EXPECT_FALSE(hidden.contains("pass"));
    EXPECT_TRUE(hidden["updated"].is_number_integer());
    json shown =
        json::parse(cli(root, {"show", "Mail", "--json", "--reveal"}, masterPassword + "\n").out);
    EXPECT_EQ(shown["pass"].get<std::string>().size(), 24u);

    json code = json::parse(cli(root, {"show", "Acme", "--json"}, masterPassword + "\n").out);
    EXPECT_FALSE(code.contains("secret"));
    EXPECT_EQ(code["code"].get<std::string>().size(), 6u);

    json codes = json::parse(cli(root, {"totp", "--json"}, masterPassword + "\n").out);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0]["name"], "Acme");
    EXPECT_EQ(codes[0]["user"], "ann");
    EXPECT_EQ(codes[0]["code"].get<std::string>().size(), 6u);
    EXPECT_TRUE(codes[0]["remaining"].is_number_integer());
}

// Three commands that need the vault on two master passwords: the shell
// unlocks once, and again only after the vault was locked.
TEST(CliCommands, ShellUnlocksOnceUntilLocked) {
    TempFolder dir;
    const auto& root = dir.path();
    const std::string id = vaultWithTwoItems(root);
    // The first password line serves the first list and still covers show; the second is read by
    // the list after lock. Lines with errors do not end the shell, and the list after exit is not
    // run, so the Mail line appears twice.
    RunResult shell =
        runToEnd({.args = {VAULT_CLI, "--password-fd", "3", "shell"},
                  .environment = deviceEnvironment(root),
                  .fd3 = masterPassword + "\n" + masterPassword + "\n",
                  .input = "list\n  show Mail  \nfrobnicate\nshell\nlock\nlist\nexit\nlist\n"});
    EXPECT_EQ(shell.status, 0) << shell.err;
    const std::string line = id + "\tlogin\tMail\tann\n";
    size_t lists = 0;
    for (size_t at = shell.out.find(line); at != std::string::npos;
         at = shell.out.find(line, at + 1)) {
        ++lists;
    }
    EXPECT_EQ(lists, 2u) << shell.out;  // nothing runs after exit
    EXPECT_NE(shell.out.find("  User name  ann\n"), std::string::npos) << shell.out;
    EXPECT_NE(shell.err.find("unknown command: frobnicate"), std::string::npos) << shell.err;
    EXPECT_NE(shell.err.find("shell does not run inside the shell"), std::string::npos)
        << shell.err;
}

// The idle lock, on a clock that runs a hundred times fast (libfaketime):
// three real seconds after the last command, 300 s went by for the shell,
// past an auto-lock of one minute but not of an hour. A locked vault asks
// again for the master password, and the second one on the descriptor is
// wrong.
TEST(CliCommands, ShellLocksAfterTheAutoLockIdleTime) {
    struct Case {
        int autolockMinutes;
        bool locks;
    } cases[] = {{1, true}, {60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autolockMinutes);
        // Each round has its own folder and vault, so one setting cannot affect the other round.
        TempFolder dir;
        const auto& root = dir.path();
        const std::string id = vaultWithTwoItems(root);
        writeFile(root / "config" / "vault.test" / "settings.json",
                  json{{"autolock", c.autolockMinutes}}.dump());
        auto env = deviceEnvironment(root);
        // Set after the vault has been filled, so the fast clock applies to the shell alone.
        env["LD_PRELOAD"] = VAULT_FAKETIME;
        env["FAKETIME"] = "+0 x100";
        // The sanitizers' runtime would rather come first among the libraries.
        env["ASAN_OPTIONS"] = (env.count("ASAN_OPTIONS") ? env["ASAN_OPTIONS"] + ":" : "") +
                              "verify_asan_link_order=0";
        ChildProcess shell({.args = {VAULT_CLI, "--password-fd", "3", "shell"},
                            .environment = env,
                            .fd3 = masterPassword + "\nnot the master password\n"});
        const std::string listed = id + "\tlogin\tMail\tann";
        shell.writeLine("list");
        std::optional<std::string> line;
        // Reads up to the listing, so the vault is open before the pause begins. What comes later
        // is left for readAll, and a second listing there must come from the second command.
        while ((line = shell.readLine()) && *line != listed) {
        }
        ASSERT_TRUE(line) << shell.stderrText();
        sleep(3);
        shell.writeLine("list");
        shell.closeInput();
        const std::string rest = shell.readAll();
        EXPECT_EQ(shell.wait(), 0);
        const std::string err = shell.stderrText();
        if (c.locks) {
            // Once locked, the shell takes the second password line, which is wrong, and lists
            // nothing. With an hour's limit it does not ask again, so the wrong line has no
            // effect.
            EXPECT_EQ(rest.find(listed), std::string::npos) << rest;
            EXPECT_NE(err.find("Wrong master password"), std::string::npos) << err;
        } else {
            EXPECT_NE(rest.find(listed), std::string::npos) << rest << err;
            EXPECT_EQ(err.find("Wrong master password"), std::string::npos) << err;
        }
    }
}

// vault-cli shell on a pseudo-terminal, as a person uses it: keys in, the
// terminal's text out, the master password on descriptor 3.
class TerminalShell {
  public:
    TerminalShell(const std::map<std::string, std::string>& environment,
                  const std::string& passwords) {
        int secrets[2];
        // Both ends close by themselves at exec, so the shell keeps just the copy on descriptor 3
        // and sees the end of the input once the parent has closed its write end.
        if (::pipe2(secrets, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> env;
        for (const auto& [key, value] : environment) {
            env.push_back(key + "=" + value);
        }
        // Every entry must be in env before the pointers are taken below, because a growing vector
        // moves its strings.
        env.push_back("TERM=vt100");
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // After the fork the child makes just a few system calls and then exec: its environment
        // was prepared before, as allocating memory in a forked child can block on a lock held by
        // another thread. The child gets the new terminal as its input, output and error output.
        pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            // dup2 clears the close-on-exec flag on the copy, but does nothing when both numbers
            // are equal; then the flag has to be cleared by hand.
            if (secrets[0] == 3) {
                ::fcntl(3, F_SETFD, 0);  // kept across exec
            } else {
                ::dup2(secrets[0], 3);
            }
            char* argv[] = {const_cast<char*>(VAULT_CLI), const_cast<char*>("--password-fd"),
                            const_cast<char*>("3"), const_cast<char*>("shell"), nullptr};
            ::execve(VAULT_CLI, argv, envp.data());
            // Reached when exec failed. _exit leaves out the test program's exit handlers and
            // buffered output, which belong to the parent.
            _exit(127);
        }
        ::close(secrets[0]);
        // A few short lines fit into the pipe's buffer, so this write does not wait for the shell
        // to read.
        EXPECT_EQ(::write(secrets[1], passwords.data(), passwords.size()),
                  ssize_t(passwords.size()));
        ::close(secrets[1]);
    }
    // Ends a shell that a test left running, for example after a failed check. After finish pid_
    // is -1, and the test for it matters: kill with -1 would signal every process this user may
    // signal.
    ~TerminalShell() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(terminal_);
    }
    TerminalShell(const TerminalShell&) = delete;
    TerminalShell& operator=(const TerminalShell&) = delete;

    void type(const std::string& keys) {
        EXPECT_EQ(::write(terminal_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // What the terminal showed until `text` appeared `times` times in all
    // (or a minute went by).
    const std::string& waitFor(const std::string& text, size_t times = 1) {
        // At most 600 rounds of up to 100 ms each, 60 s in all. The count covers the whole output
        // since the start, so a caller waiting for the third prompt passes 3, not 1.
        for (int waited = 0; occurrences(text) < times && waited < 600; ++waited) {
            pollfd ready = {terminal_, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
                // On Linux reading the terminal fails once the other side is closed, so an error
                // is the normal end here.
                if (n <= 0) {
                    break;  // the shell ended
                }
                shown_.append(buffer, size_t(n));
            }
        }
        return shown_;
    }
    size_t occurrences(const std::string& text) const {
        size_t count = 0;
        for (size_t at = shown_.find(text); at != std::string::npos;
             at = shown_.find(text, at + 1)) {
            ++count;
        }
        return count;
    }
    // Reads to the end of the shell's output (a minute at most); its exit
    // status, or -1 when it had to be killed.
    int finish() {
        // Waiting for a zero byte makes waitFor read until the shell is gone or the time is up.
        waitFor(std::string(1, '\0'));  // never shown
        int status = 0;
        // Does not block: if the shell is still running, it is killed and then collected, and ends
        // by a signal, which gives -1.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // Tells the destructor that the process has been collected.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int terminal_ = -1;
    std::string shown_;
};

// On a terminal the shell keeps a history, recalled with the up arrow, but
// not of a line that carries a sign-in code or an invitation key: after
// "list" and two such lines, the arrow brings back "list".
TEST(CliCommands, ShellHistoryKeepsNoSecrets) {
    TempFolder dir;
    const auto& root = dir.path();
    const std::string id = vaultWithTwoItems(root);
    TerminalShell shell(deviceEnvironment(root), masterPassword + "\n");
    const std::string listed = id + "\tlogin\tMail\tann";
    // Keys are typed after a prompt has appeared, when the shell is ready for a line; each command
    // is followed by the next prompt, so the number to wait for goes up by one.
    shell.waitFor("vault> ");
    shell.type("list\r");
    shell.waitFor(listed);
    shell.waitFor("vault> ", 2);
    shell.type("login --code 123456\r");
    shell.waitFor("vault> ", 3);
    shell.type("login ann --invite=SECRET-KEY\r");
    shell.waitFor("vault> ", 4);
    // Escape, [ and A is what the up arrow sends. One press has to reach list past two newer
    // lines.
    shell.type("\x1b[A\r");
    // A second listing appears if list was recalled; either login line would have printed none.
    const std::string& shown = shell.waitFor(listed, 2);
    EXPECT_EQ(shell.occurrences(listed), 2u) << shown;
    shell.type("exit\r");
    EXPECT_EQ(shell.finish(), 0);
}

TEST(CliCommands, CopyNeedsADisplayAndSaysSo) {
    TempFolder dir;
    const auto& root = dir.path();
    vaultWithTwoItems(root);
    auto env = deviceEnvironment(root);
    RunResult noDisplay = cli(root, {"copy", "Mail"}, masterPassword + "\n", env);
    EXPECT_EQ(noDisplay.status, 1);
    EXPECT_NE(noDisplay.err.find("cannot reach the clipboard"), std::string::npos) << noDisplay.err;
    // This copy and the next are refused for the missing field, not for the missing display, so
    // the item is looked at first.
    RunResult note = cli(root, {"copy", "Acme", "--field", "password"}, masterPassword + "\n", env);
    EXPECT_EQ(note.err, "vault-cli: the item has no password\n");
    RunResult noCode = cli(root, {"copy", "Mail", "--field", "code"}, masterPassword + "\n", env);
    EXPECT_EQ(noCode.err, "vault-cli: the item has no one-time code\n");
}

// Run under xvfb-run (ctest cli.clipboard): the copy is on the X clipboard
// with the markers, and gone after the "clear" setting's delay.
TEST(CliClipboard, CopyIsMarkedAndCleared) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display";
    }
    TempFolder dir;
    const auto& root = dir.path();
    vaultWithTwoItems(root);
    writeFile(root / "config" / "vault.test" / "settings.json", R"({"clear": 1})");
    auto env = deviceEnvironment(root);
    env["DISPLAY"] = std::getenv("DISPLAY");
    if (const char* auth = std::getenv("XAUTHORITY")) {
        env["XAUTHORITY"] = auth;
    }
    const std::string password = json::parse(
        cli(root, {"show", "Mail", "--json", "--reveal"}, masterPassword + "\n", env).out)["pass"];

    auto clipboard = [&](const std::string& target) {
        return runToEnd({.args = {"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", target},
                         .environment = env,
                         .input = ""});
    };
    RunResult copied = cli(root, {"copy", "Mail"}, masterPassword + "\n", env);
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out, "copied; the clipboard is cleared in 1 s\n");
    EXPECT_EQ(clipboard("UTF8_STRING").out, password);
    // Clipboard managers look at these formats to keep a secret out of their history. For the
    // second one it is enough that it is offered.
    EXPECT_EQ(clipboard("x-kde-passwordManagerHint").out, "secret");
    EXPECT_EQ(clipboard("org.nspasteboard.ConcealedType").status, 0);
    // Cleared once the delay has passed (polled, not timed).
    for (int i = 0; i < 200 && clipboard("UTF8_STRING").out == password; ++i) {
        // 200 rounds of 100 ms give at least 20 s before the check below fails.
        usleep(100000);
    }
    EXPECT_NE(clipboard("UTF8_STRING").out, password);

    // A user name is no secret: the message promises no clearing.
    EXPECT_EQ(cli(root, {"copy", "Mail", "--field", "user"}, masterPassword + "\n", env).out,
              "copied\n");
    EXPECT_EQ(clipboard("UTF8_STRING").out, "ann");

    // A one-time code is a secret too: marked, and cleared after the delay.
    RunResult code = cli(root, {"copy", "Acme", "--field", "code"}, masterPassword + "\n", env);
    ASSERT_EQ(code.status, 0) << code.err;
    EXPECT_EQ(code.out, "copied; the clipboard is cleared in 1 s\n");
    const std::string copiedCode = clipboard("UTF8_STRING").out;
    // The current code, or the one before it when the 30 s step turned meanwhile.
    auto oathtool = [&](const std::string& when) {
        // An independent program computes the code from the same base32 secret for a given time.
        return runToEnd(
                   {.args = {"/usr/bin/oathtool", "--totp", "-b", "-N", when, "JBFHX9CSUMMI2IFV"},
                    .environment = env,
                    .input = ""})
            .out;
    };
    EXPECT_TRUE(copiedCode + "\n" == oathtool("now") ||
                copiedCode + "\n" == oathtool("30 seconds ago"))
        << copiedCode;
    EXPECT_EQ(clipboard("x-kde-passwordManagerHint").out, "secret");
    for (int i = 0; i < 200 && clipboard("UTF8_STRING").out == copiedCode; ++i) {
        usleep(100000);
    }
    EXPECT_NE(clipboard("UTF8_STRING").out, copiedCode);
}

TEST(CliCommands, HealthReportsLoginsAtRiskAndSaysSoInItsExitStatus) {
    TempFolder dir;
    const auto& root = dir.path();
    ASSERT_EQ(cli(root, {"init"}, masterPassword + "\n").status, 0);
    ASSERT_EQ(
        cli(root, {"add", "--title", "Safe", "--generate", "24"}, masterPassword + "\n").status, 0);
    // A long generated password gives no reason to report: nothing is printed and the status is 0,
    // where findings give 5.
    RunResult clean = cli(root, {"health"}, masterPassword + "\n");
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "");

    ASSERT_EQ(
        cli(root, {"add", "--title", "Mail", "--user", "ann"}, masterPassword + "\npassword1\n")
            .status,
        0);
    // One character more than the master password is still close enough to be reported as like it.
    ASSERT_EQ(cli(root, {"add", "--title", "Home"}, masterPassword + "\n" + masterPassword + "!\n")
                  .status,
              0);
    // The hash of "password1", on a line of its own: a sorted list.
    writeFile(root / "breaches.txt", "E38AD214943DAAD1D64C102FAEC29DE4AFE9DA3D:2413945\n");

    RunResult table = cli(root, {"health", "--breached", (root / "breaches.txt").string()},
                          masterPassword + "\n");
    EXPECT_EQ(table.status, 5) << table.err;
    // Every word in the locale's language, the estimator's hint too.
    EXPECT_NE(table.out.find("\tMail\tann\tbreached,weak\tseen 2413945 times in breaches; "
                             "strength 0/4: Common words and passwords are guessed first\n"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("\tHome\t\tmaster,weak\tlike the master password; strength "),
              std::string::npos)
        << table.out;
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 2) << table.out;
    EXPECT_NE(table.err.find("2 of 3 logins at risk"), std::string::npos) << table.err;

    // No breach list this time, so breached cannot be a reason; the first item is Home, like the
    // master password and weak.
    RunResult report = cli(root, {"health", "--json"}, masterPassword + "\n");
    EXPECT_EQ(report.status, 5);
    json parsed = json::parse(report.out);
    EXPECT_EQ(parsed["checked"], 3);
    EXPECT_EQ(parsed["counts"]["master"], 1);
    EXPECT_EQ(parsed["items"][0]["reasons"], json({"master", "weak"}));

    // An unreadable list is an error of its own and not taken for an empty one, which would hide
    // findings.
    RunResult missing =
        cli(root, {"health", "--breached", (root / "none").string()}, masterPassword + "\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "vault-cli: Could not open the breach list: " + (root / "none").string() + "\n")
        << missing.err;
}

// An imported login's password is as old as the file says, never newer than
// now: the report calls it old from the first day.
TEST(CliCommands, ImportedPasswordsKeepTheirAgeForTheHealthReport) {
    TempFolder dir;
    const auto& root = dir.path();
    ASSERT_EQ(cli(root, {"init"}, masterPassword + "\n").status, 0);
    auto entry = [](const char* title, const char* pass, const char* saved) {
        return std::string("<Entry><String><Key>Title</Key><Value>") + title +
               "</Value></String><String><Key>Password</Key><Value>" + pass +
               "</Value></String><Times><LastModificationTime>" + saved +
               "</LastModificationTime></Times></Entry>";
    };
    // Old has a strong password and an early date, Ahead a short one and a date far in the future,
    // so each should give a different reason.
    writeFile(root / "export.xml", "<KeePassFile><Root><Group><Name>База</Name>" +
                                       entry("Old", "q7#Vx9!mZ2$lp4@Tw8&", "2016-01-02T00:00:00Z") +
                                       entry("Ahead", "short", "2999-01-01T00:00:00Z") +
                                       "</Group></Root></KeePassFile>");
    ASSERT_EQ(cli(root, {"import", (root / "export.xml").string()}, masterPassword + "\n").out,
              "imported 2\n");
    // Taken after the import, so the time the import used cannot be later.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    RunResult report = cli(root, {"health", "--json"}, masterPassword + "\n");
    EXPECT_EQ(report.status, 5) << report.err;
    const json items = json::parse(report.out)["items"];
    ASSERT_EQ(items.size(), 2u) << report.out;
    EXPECT_EQ(items[0]["title"], "Ahead");
    EXPECT_EQ(items[0]["reasons"], json({"weak"}));  // and not old for a thousand years
    EXPECT_LE(items[0]["changed"].get<int64_t>(), now);
    // A time in the future is replaced by the moment of the import, so it lies between a minute
    // ago and now. The minute leaves room for a slow run.
    EXPECT_GT(items[0]["changed"].get<int64_t>(), now - 60'000);
    EXPECT_EQ(items[1]["title"], "Old");
    EXPECT_EQ(items[1]["reasons"], json({"old"}));
    // The saved time in milliseconds since the epoch, unchanged by the import.
    EXPECT_EQ(items[1]["changed"], 1451692800000);
}

// Run through tests/support/session-run --keyring: the sign-in outlives the
// process in the Secret Service, so login, sync and logout are separate runs.
TEST(CliKeychain, SignInLastsAcrossRuns) {
    const char* keyring = std::getenv("SESSION_RUN_KEYRING");
    if (!keyring || std::string(keyring) != "1") {
        GTEST_SKIP() << "needs a private session bus with a Secret Service";
    }
    TestHubProcess hub({"--account", "ann@example.com:hub password"});
    TempFolder dir;
    // The last argument lets the real session bus through, which the keychain needs to keep the
    // sign-in after the process ends.
    auto env = deviceEnvironment(dir.path(), hub.url(0), true);
    EXPECT_EQ(cli(dir.path(), {"init"}, masterPassword + "\n", env).status, 0);
    // Not signed in yet, so sync has to fail; otherwise the success below would prove nothing.
    EXPECT_EQ(cli(dir.path(), {"sync"}, "", env).status, 1);

    RunResult login = cli(dir.path(), {"login", "ann@example.com"}, "hub password\n", env);
    EXPECT_EQ(login.status, 0) << login.err;
    EXPECT_EQ(login.out, "signed in as ann@example.com\n");
    // No password is given: the sign-in comes from the keychain, and the vault need not be opened
    // to sync.
    RunResult sync = cli(dir.path(), {"sync"}, "", env);
    EXPECT_EQ(sync.status, 0) << sync.err;

    EXPECT_EQ(cli(dir.path(), {"logout"}, "", env).status, 0);
    RunResult after = cli(dir.path(), {"sync"}, "", env);
    EXPECT_EQ(after.status, 1);
    EXPECT_NE(after.err.find("not signed in"), std::string::npos) << after.err;
}

}  // namespace
