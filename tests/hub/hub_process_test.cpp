// vault-hub as people run it: `serve` over TLS with its own certificate,
// spoken to by the vault's own hub client with the printed pin, stopped by
// SIGTERM; and the administration subcommands.

#include <sys/stat.h>

#include <csignal>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "sync/hub_client.h"
#include "vault/vault_error.h"

namespace {

// Starts the vault-hub binary as a child process and checks it from outside: its first output
// line, exit statuses, error text and the files it leaves. A long-running hub prints its address
// once it listens, and the tests cut the URL and pin out of that line to build a client. Short
// administration runs then work on the same data folder while the hub is up, and their effects are
// checked through the client. The child gets only a fixed PATH plus the sanitizer options, so the
// caller's own environment cannot change a result.
std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
    passSanitizerOptions(env);
    return env;
}

// Puts the binary in front and `--data` at the end, so callers pass just the subcommand and its
// own flags. The call returns after the process has ended, with its status and both outputs.
RunResult admin(const std::filesystem::path& data, std::vector<std::string> args) {
    args.insert(args.begin(), VAULT_HUB);
    args.insert(args.end(), {"--data", data.string()});
    return runToEnd({.args = args, .environment = environment(), .input = ""});
}

// Starts `serve` on port 0, so the system picks a free port and tests do not collide, then blocks
// until the first line arrives. The arguments are built inside the initializer because the child
// starts there. If no line comes, `line` is empty and the caller's pattern fails. `child` must
// stay declared before `line`, as the members are built in that order.
struct Serving {
    explicit Serving(const std::filesystem::path& data, std::vector<std::string> extra = {})
        : child([&] {
              std::vector<std::string> args = {VAULT_HUB,     "serve",  "--listen",
                                               "127.0.0.1:0", "--data", data.string()};
              args.insert(args.end(), extra.begin(), extra.end());
              return ChildProcess::Options{.args = args, .environment = environment()};
          }()) {
        line = child.readLine().value_or("");
    }
    ChildProcess child;
    std::string line;
};

TEST(HubProcess, ServesTlsWithItsOwnCertificateAndStopsOnSigterm) {
    TempFolder dir;
    const auto data = dir.path() / "hub";
    std::string fingerprint;
    std::string url;
    {
        Serving hub(data);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(
            hub.line, match,
            std::regex("listening (https://127\\.0\\.0\\.1:[0-9]+) fingerprint ([0-9a-f]{64})")))
            << hub.line << hub.child.stderrText();
        url = match[1];
        fingerprint = match[2];

        // The mask drops the file type bits, leaving the permissions: the private key is for its
        // owner alone, and so is the folder.
        struct stat info {};
        ASSERT_EQ(::stat((data / "key.pem").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(data.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        RunResult invite = admin(data, {"invite"});
        ASSERT_EQ(invite.status, 0) << invite.err;
        ASSERT_TRUE(std::regex_match(invite.out, std::regex("[A-Z2-9]{5}(-[A-Z2-9]{5}){3}\n")))
            << invite.out;

        HubClient client(url, fingerprint);
        // The printed invite ends in a newline, which is cut off here.
        auto account =
            client.registerAccount("ann@example.com", "hub password",
                                   invite.out.substr(0, invite.out.size() - 1), "laptop");
        EXPECT_EQ(account.email, "ann@example.com");
        client.setToken(account.token);
        auto results = client.push(
            "vault", nlohmann::json::array({wire::encodePushedRecord("a1", "v1.blob", 5, false)}));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].seq, 1);
        auto page = client.pull("vault", 0);
        ASSERT_EQ(page.items.size(), 1u);
        EXPECT_EQ(page.items[0].blob, "v1.blob");

        // The login and password are those just registered, so the pin is the one thing that can
        // make this fail.
        HubClient wrongPin(url, std::string(64, '0'));
        EXPECT_THROW(wrongPin.login("ann@example.com", "hub password", "x"), VaultError);

        hub.child.signal(SIGTERM);
        EXPECT_EQ(hub.child.wait(), 0);
    }
    // The certificate and the records outlive the process.
    Serving again(data);
    // The same fingerprint after a restart shows that the certificate was reused; a new one would
    // break every client holding the old pin.
    EXPECT_NE(again.line.find("fingerprint " + fingerprint), std::string::npos) << again.line;
    const std::string port =
        again.line.substr(again.line.rfind(':'), again.line.find(' ', 10) - again.line.rfind(':'));
    HubClient client(again.line.substr(10, again.line.find(" fingerprint") - 10), fingerprint);
    auto account = client.login("ann@example.com", "hub password", "phone");
    client.setToken(account.token);
    EXPECT_EQ(client.pull("vault", 0).items.size(), 1u);
    again.child.signal(SIGTERM);
    EXPECT_EQ(again.child.wait(), 0);
}

TEST(HubProcess, AdministrationCommands) {
    TempFolder dir;
    const auto data = dir.path() / "hub";
    Serving hub(data, {"--http"});
    ASSERT_TRUE(std::regex_match(hub.line, std::regex("listening http://127\\.0\\.0\\.1:[0-9]+")))
        << hub.line;
    // Over plain HTTP the line ends with the port, so all that follows "listening " is the URL.
    const std::string url = hub.line.substr(10);

    const std::string invite = admin(data, {"invite", "--days", "1"}).out;
    HubClient laptop(url, "");
    laptop.setToken(laptop.registerAccount("ann@example.com", "pw", invite, "laptop").token);

    RunResult code = admin(data, {"code", "ann@example.com"});
    ASSERT_EQ(code.status, 0) << code.err;
    ASSERT_TRUE(std::regex_match(code.out, std::regex("[A-Z2-9]{5}-[A-Z2-9]{5}\n"))) << code.out;
    HubClient phone(url, "");
    phone.setToken(phone.redeem(code.out, "phone").token);
    // The code was spent by the redemption above; the phone keeps the token it got there.
    EXPECT_THROW(phone.redeem(code.out, "again"), VaultError);
    EXPECT_EQ(admin(data, {"code", "nobody@example.com"}).status, 1);

    RunResult accounts = admin(data, {"accounts"});
    // Each device has an indented line below its account, in order of sign-in. The pattern stops
    // after the phone's name, leaving the rest of that line open.
    EXPECT_TRUE(std::regex_search(accounts.out,
                                  std::regex("^ann@example\\.com\tcreated [0-9-]+ [0-9:]+ UTC\t0 "
                                             "records\t0\\.0 MiB\n\tlaptop\tsigned in "
                                             ".*\n\tphone\t")))
        << accounts.out;

    // The output is the number of sign-ins dropped. Naming the device limits it to the phone, so
    // the laptop's token must still pull below.
    EXPECT_EQ(admin(data, {"revoke", "ann@example.com", "--device", "phone"}).out, "1\n");
    EXPECT_THROW(phone.pull("vault", 0), VaultError);
    EXPECT_NO_THROW(laptop.pull("vault", 0));
    EXPECT_EQ(admin(data, {"revoke", "nobody@example.com"}).status, 1);

    EXPECT_EQ(admin(data, {"delete", "ann@example.com"}).status, 0);
    EXPECT_EQ(admin(data, {"accounts"}).out, "");
    EXPECT_EQ(admin(data, {"delete", "ann@example.com"}).status, 1);
    // An unknown subcommand exits with 2, apart from the 1 of a known command that fails.
    EXPECT_EQ(admin(data, {"frobnicate"}).status, 2);
}

// The administration commands work on the running hub's store or not at
// all: an invite written to a new, empty store would be refused by the hub.
TEST(HubProcess, AdministrationNeverMakesAStore) {
    TempFolder dir;
    const auto data = dir.path() / "elsewhere";
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"invite"}, {"accounts"}, {"restored"}}) {
        RunResult run = admin(data, command);
        EXPECT_EQ(run.status, 1) << command[0];
        EXPECT_NE(run.err.find("no hub in " + data.string()), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(data));
    // SQLite by default creates a missing file when opening it, so naming a store directly needs
    // its own check that nothing appears.
    RunResult file =
        admin(data, {"invite", "--store", "sqlite:" + (dir.path() / "x.sqlite").string()});
    EXPECT_EQ(file.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.sqlite"));
}

// Settings come from a file (the service's), the command line winning; the
// administration commands read the same file and skip what only `serve` uses.
// The quota is given in bytes or with a unit; a push past it is refused in
// words the user reads.
TEST(HubProcess, SettingsFile) {
    TempFolder dir;
    const auto data = dir.path() / "hub";
    const auto settings = dir.path() / "vault-hub.conf";
    writeFile(settings, "# the hub\nlisten = 127.0.0.1:0\ndata = \"" + data.string() +
                            "\"\n\nhttp = true\nquota = 2K\n");
    ChildProcess serving({.args = {VAULT_HUB, "serve", "--config", settings.string()},
                          .environment = environment()});
    const std::string line = serving.readLine().value_or("");
    ASSERT_TRUE(std::regex_match(line, std::regex("listening http://127\\.0\\.0\\.1:[0-9]+")))
        << line << serving.stderrText();
    // No `--data` here: the command finds the running hub's store through the settings file alone.
    RunResult invite = runToEnd({.args = {VAULT_HUB, "invite", "--config", settings.string()},
                                 .environment = environment(),
                                 .input = ""});
    EXPECT_EQ(invite.status, 0) << invite.err;
    HubClient client(line.substr(10), "");
    client.setToken(client.registerAccount("ann@example.com", "pw", invite.out, "laptop").token);
    // The id takes one byte and the blob the rest, so a record counts exactly `bytes`. The size is
    // also its update time, which makes the 2049 push newer than the 2048 one: it replaces it,
    // adds 1 byte and passes the 2K quota of 2048. With an older time the hub would keep the
    // stored record, count nothing and accept the push.
    const auto record = [](size_t bytes) {
        return nlohmann::json::array(
            {wire::encodePushedRecord("a", std::string(bytes - 1, 'b'), int64_t(bytes), false)});
    };
    EXPECT_EQ(client.push("vault", record(2048)).size(), 1u);
    try {
        client.push("vault", record(2049));
        ADD_FAILURE() << "a push past the quota went through";
    } catch (const VaultError& error) {
        EXPECT_EQ(error.code(), Message::hubAccountFull);
    }

    writeFile(settings, "data = " + data.string() + "\nlisten 1\n");
    RunResult broken = runToEnd({.args = {VAULT_HUB, "accounts", "--config", settings.string()},
                                 .environment = environment(),
                                 .input = ""});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find(settings.string() + ":2"), std::string::npos) << broken.err;
    writeFile(settings, "colour = blue\n");
    EXPECT_NE(runToEnd({.args = {VAULT_HUB, "accounts", "--config", settings.string()},
                        .environment = environment(),
                        .input = ""})
                  .err.find("unknown setting colour"),
              std::string::npos);
    serving.signal(SIGTERM);
    EXPECT_EQ(serving.wait(), 0);
}

TEST(HubProcess, RefusesPlainHttpOffLoopbackAndUnknownStores) {
    TempFolder dir;
    RunResult open = runToEnd({.args = {VAULT_HUB, "serve", "--http", "--listen", "0.0.0.0:0",
                                        "--data", dir.path().string()},
                               .environment = environment(),
                               .input = ""});
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("loopback"), std::string::npos) << open.err;
    RunResult store = admin(dir.path(), {"accounts", "--store", "mysql://x"});
    EXPECT_EQ(store.status, 1);
    EXPECT_NE(store.err.find("unknown store"), std::string::npos) << store.err;
}

}  // namespace
