// vault-hub: the sync server of the vault, and its administration.
//
//   vault-hub serve [--listen HOST:PORT] [--data DIR] [--store URL] [--cert FILE --key FILE]
//                   [--config FILE]
//   vault-hub invite | code LOGIN | accounts | revoke LOGIN | delete LOGIN | restored

#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>

#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "hub/config_file.h"
#include "hub/hub_server.h"
#include "hub/open_store.h"
#include "hub/secrets.h"
#include "hub/site_icons.h"
#include "platform/minute_text.h"

namespace {

// The options `addCommon` binds for the subcommands. `main` holds one instance, which the parser
// and then `applyConfig` fill, so the paths are worked out on call and not stored: a value read
// too early would miss the configuration file.
struct Common {
    std::string data;
    std::string store;
    std::string config;

    std::filesystem::path dataFolder() const {
        return data.empty() ? hub::defaultDataFolder() : std::filesystem::path(data);
    }
    std::filesystem::path iconCache() const { return dataFolder() / "icons"; }
    // The administration commands never make a store of their own.
    std::unique_ptr<hub::Store> open(size_t connections = 1,
                                     hub::IfMissing ifMissing = hub::IfMissing::refuse) const {
        // `serve` asks for as many connections as it has threads and lets a missing store be
        // created; the other commands keep the defaults, one connection and refusal, so a mistyped
        // path ends in an error and not in an empty store.
        return hub::openStore(store, dataFolder(), connections, ifMissing);
    }
};

// Fills the options the command line left out from the configuration file:
// --config, else the system's file when it can be read. Settings of `serve`
// that another command has no use for are skipped.
void applyConfig(CLI::App& command, const CLI::App& serve, const std::string& given) {
    std::filesystem::path file = given;
    if (given.empty()) {
        // An unreadable system file is passed over in silence, since nobody asked for it. A file
        // named with --config skips this test and goes straight to the reader.
        if (::access(hub::defaultConfigFile.c_str(), R_OK) != 0) {
            return;
        }
        file = hub::defaultConfigFile;
    }
    for (const auto& [name, value] : hub::readConfigFile(file)) {
        CLI::Option* option = command.get_option_no_throw("--" + name);
        // A name is unknown when neither this command nor `serve` has it. Under `invite`, `threads
        // = 8` is skipped because `serve` has that option; under `accounts`, `days = 3` is an
        // error because neither does. `config` is refused so that one settings file cannot name
        // another.
        if (name == "config" ||
            (option == nullptr && serve.get_option_no_throw("--" + name) == nullptr)) {
            throw std::runtime_error(file.string() + ": unknown setting " + name);
        }
        // A count above zero means the command line gave the option, which wins over the file.
        // Adding a result raises the count too, so of a name handed over twice the first value
        // stays.
        if (option != nullptr && option->count() == 0) {
            option->add_result(value);
            // Parsing is already over, so the option's checks and the write into its bound
            // variable have to be run by hand. A value out of range throws here and ends the
            // command with status 1, not 2.
            option->run_callback();
        }
    }
}

std::string dateOf(int64_t millis) {
    return platform::minuteText(millis, platform::TimeZone::utc);
}

// Despite the name, the unit is 1 << 20 bytes: 1572864 gives "1.5".
std::string megabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1 << 20));
    return text;
}

std::string urlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

struct ServeOptions {
    std::string listen = "127.0.0.1:8443";
    std::string cert;
    std::string key;
    bool plain = false;
    size_t threads = 16;
    // Unsigned, unlike the limit it ends up in. The range check on --quota stops at INT64_MAX, so
    // the cast in `serve` loses nothing.
    std::uint64_t quota = hub::HubLimits{}.accountQuotaBytes;
};

// Checks the options before touching files or the store, builds store, service and server in that
// order, then sleeps until a signal. On return the locals go in reverse order, so the server is
// destroyed before the service it was given, and the service before the store it refers to.
int serve(const Common& common, const ServeOptions& options) {
    const auto [host, port] = hub::splitListenAddress(options.listen);
    if (options.plain && !hub::isLoopbackHost(host)) {
        throw std::runtime_error("plain HTTP is only for loopback addresses (tests)");
    }
    if (options.cert.empty() != options.key.empty()) {
        throw std::runtime_error("--cert and --key go together");
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit this mask, so SIGINT and SIGTERM stay pending for the `sigwait` below. Left
    // unblocked, either would end the process by default without running the destructors.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    hub::ServerOptions server;
    server.host = host;
    server.port = port;
    server.threads = options.threads;
    std::string fingerprint;
    if (!options.plain) {
        server.tls = options.cert.empty() ? hub::selfSignedIn(common.dataFolder(), host)
                                          : hub::TlsFiles{options.cert, options.key};
        fingerprint = hub::fingerprintOf(server.tls->certificate);
    }
    auto store = common.open(options.threads, hub::IfMissing::create);
    hub::IconFetching icons;
    icons.how.publicOnly = true;
    icons.how.lookupTime = std::chrono::seconds(10);
    icons.how.maxLinks = 4;
    hub::HubLimits limits;
    limits.accountQuotaBytes = static_cast<int64_t>(options.quota);
    hub::HubService service(*store, limits, hub::siteIcons(common.iconCache(), icons));
    hub::HubServer running(service, server);

    // The port comes from the running server, not the options, because port 0 lets the system
    // choose one. The line ends in a flush, so a program reading it through a pipe sees it at
    // once.
    std::cout << "listening " << (options.plain ? "http" : "https") << "://" << urlHost(host) << ":"
              << running.port();
    if (!fingerprint.empty()) {
        std::cout << " fingerprint " << fingerprint;
    }
    std::cout << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}

}  // namespace

// Works in two steps: parsing merely records the chosen command in `action`, and the work starts
// after `applyConfig` has filled the gaps. Doing the work inside a parser callback would run it
// without the configuration file's values. Exit status is 2 for a bad command line and 1 for a
// failure later on.
int main(int argc, char** argv) {
    CLI::App app{"vault-hub: the vault's sync server, and its administration."};
    // Exactly one subcommand is required, so after a successful parse `action` is set and
    // `get_subcommands().front()` exists.
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", "vault-hub " VAULT_VERSION, "Print the version and exit");
    Common common;
    auto addCommon = [&](CLI::App* command) {
        command
            ->add_option("--data", common.data,
                         "Folder of the hub's files (default: $XDG_DATA_HOME/vault-hub)")
            ->type_name("DIR");
        command
            ->add_option("--store", common.store,
                         "sqlite:PATH or postgresql://... (default: hub.sqlite in --data)")
            ->type_name("URL");
        command
            ->add_option("--config", common.config,
                         "Settings file, one option a line: name = value (default: " +
                             hub::defaultConfigFile.string() + " when readable)")
            ->type_name("FILE");
    };
    std::function<int()> action;

    ServeOptions serveOptions;
    auto* serveCmd = app.add_subcommand("serve", "Serve the hub until SIGTERM or SIGINT");
    addCommon(serveCmd);
    serveCmd->add_option("--listen", serveOptions.listen, "Address to listen on (port 0: any)")
        ->type_name("HOST:PORT")
        ->capture_default_str();
    serveCmd->add_option("--cert", serveOptions.cert,
                         "PEM certificate (default: a self-signed one kept in --data)");
    serveCmd->add_option("--key", serveOptions.key, "PEM private key of --cert");
    serveCmd->add_flag("--http", serveOptions.plain, "Plain HTTP, on loopback only (tests)");
    serveCmd->add_option("--threads", serveOptions.threads, "Requests served at once")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    // The size is turned into a plain number before the range check sees it: 512M becomes
    // 536870912. Zero is refused.
    serveCmd
        ->add_option("--quota", serveOptions.quota,
                     "Space for each account's records (bytes, or with K, M or G: 512M)")
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{INT64_MAX}))
        ->default_str("256M");
    serveCmd->callback([&] { action = [&] { return serve(common, serveOptions); }; });

    int days = 7;
    auto* inviteCmd = app.add_subcommand("invite", "Print a new single-use invitation key");
    addCommon(inviteCmd);
    inviteCmd->add_option("--days", days, "Days it stays valid")
        ->check(CLI::Range(1, 365))
        ->capture_default_str();
    inviteCmd->callback([&] {
        action = [&] {
            const std::string invite = hub::newTypedCode(4);
            // The digest is taken of the normalised form, as `HubService::registerAccount` does
            // with what the user types; otherwise the two would not match. The LL suffix keeps the
            // product in 64 bits: 365 days are 31536000000 ms, too many for a 32-bit int. The key
            // is printed after it is stored, so a failing store prints none.
            common.open()->addInvite(hub::digest(hub::normalisedCode(invite)),
                                     hub::HubService::systemNow() + days * 86400000LL);
            std::cout << invite << "\n";
            return 0;
        };
    });

    // Shared by `code`, `revoke` and `delete`, which is harmless because one run has one
    // subcommand.
    std::string login;
    int minutes = 10;
    auto* codeCmd = app.add_subcommand("code", "Print a single-use sign-in code for a login");
    addCommon(codeCmd);
    codeCmd->add_option("LOGIN", login, "The account's login")->required();
    codeCmd->add_option("--minutes", minutes, "Minutes it stays valid")
        ->check(CLI::Range(1, 60))
        ->capture_default_str();
    codeCmd->callback([&] {
        action = [&] {
            const std::string code = hub::newTypedCode(2);
            // Follows the same path as an invite, with `HubService::redeem` normalising and
            // digesting on the other side. The default of 10 minutes puts the expiry 600000 ms
            // ahead.
            if (!common.open()->addCode(hub::digest(hub::normalisedCode(code)), login,
                                        hub::HubService::systemNow() + minutes * 60000LL)) {
                std::cerr << "vault-hub: no account " << login << "\n";
                return 1;
            }
            std::cout << code << "\n";
            return 0;
        };
    });

    auto* accountsCmd = app.add_subcommand("accounts", "List the accounts and their devices");
    addCommon(accountsCmd);
    accountsCmd->callback([&] {
        action = [&] {
            for (const auto& account : common.open()->accounts()) {
                std::cout << account.login << "\tcreated " << dateOf(account.created) << "\t"
                          << account.records << " records\t" << megabytes(account.bytes)
                          << " MiB\n";
                for (const auto& device : account.devices) {
                    std::cout << "\t" << device.name << "\tsigned in " << dateOf(device.signedIn)
                              << "\tlast seen " << dateOf(device.lastSeen) << "\n";
                }
            }
            return 0;
        };
    });

    // Without --device this stays empty, which stands for all of the login's devices.
    std::optional<std::string> device;
    auto* revokeCmd =
        app.add_subcommand("revoke", "Sign a login's devices out (all, or one by name)");
    addCommon(revokeCmd);
    revokeCmd->add_option("LOGIN", login, "The account's login")->required();
    revokeCmd->add_option("--device", device, "Only the sign-ins of this device name");
    revokeCmd->callback([&] {
        action = [&] {
            auto store = common.open();
            if (!store->account(login)) {
                std::cerr << "vault-hub: no account " << login << "\n";
                return 1;
            }
            std::cout << store->revokeTokens(login, device) << "\n";
            return 0;
        };
    });

    auto* deleteCmd = app.add_subcommand("delete", "Delete an account with all its records");
    addCommon(deleteCmd);
    deleteCmd->add_option("LOGIN", login, "The account's login")->required();
    deleteCmd->callback([&] {
        action = [&] {
            auto store = common.open();
            // Read before the deletion because the icon folder is found by account id, which can
            // no longer be looked up by login afterwards.
            const auto account = store->account(login);
            if (!account || !store->deleteAccount(login)) {
                std::cerr << "vault-hub: no account " << login << "\n";
                return 1;
            }
            // A later account may be given the same number.
            std::error_code ignored;
            // The account is already gone at this point, so a failure to remove its cached icons
            // does not fail the command.
            std::filesystem::remove_all(hub::accountIcons(common.iconCache(), account->id),
                                        ignored);
            return 0;
        };
    });

    auto* restoredCmd = app.add_subcommand(
        "restored",
        "After restoring the data from a backup: every device pulls from the start "
        "and pushes again what the backup lacks");
    addCommon(restoredCmd);
    restoredCmd->callback([&] {
        action = [&] {
            // Cursors carry an epoch above the sequence number. When a device's nonzero cursor
            // holds another epoch than the store's, `HubService::pull` serves it from 0 and sets
            // `reset` in the page.
            std::cout << "epoch " << common.open()->startOver() << "\n";
            return 0;
        };
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version arrive here as well, with exit code 0. The parser's various error
        // codes are all reduced to 2.
        return app.exit(error) == 0 ? 0 : 2;
    }
    try {
        // Has to follow the parse, since the option counts show what the command line gave, and
        // precede the action, which reads the final values.
        applyConfig(*app.get_subcommands().front(), *serveCmd, common.config);
        return action();
    } catch (const std::exception& error) {
        std::cerr << "vault-hub: " << error.what() << "\n";
        return 1;
    }
}
