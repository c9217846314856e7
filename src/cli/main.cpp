// vault-cli: the vault and authenticator from a terminal, and the page's
// command channel as JSON lines for scripts and tests.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "cli/cli_error.h"
#include "cli/subcommands.h"
#include "platform/heap_policy.h"
#include "vault/vault_error.h"

namespace {

const char kFooter[] = R"(Exit status:
  0  done
  1  the operation failed (the reason is on stderr)
  2  bad command line, or no terminal to ask for a password on
  3  no item has the name given
  4  another program has the vault folder open
  5  vault-cli health found passwords at risk

Passwords are asked on the terminal without echo. Scripts pass them with
--password-fd N instead: one password per line on descriptor N, in the order
the command asks for them.)";

}  // namespace

int main(int argc, char** argv) {
    platform::tuneHeapForLargeVaults();
    CLI::App app{"vault-cli: the password vault and authenticator from a terminal."};
    app.footer(kFooter);
    app.require_subcommand(1, 1);

    GlobalOptions options;
    app.add_option("--support", options.support,
                   "Vault folder to use instead of the app's own. Like VAULT_SUPPORT, this also "
                   "switches to the test settings (vault.test) and keychain entry (Vault.test)")
        ->type_name("DIR");
    app.add_option("--password-fd", options.passwordFd,
                   "Read passwords from this file descriptor, one per line, instead of the "
                   "terminal")
        ->type_name("N");

    for (const Subcommand& subcommand : subcommands()) {
        CLI::App* command = app.add_subcommand(subcommand.name, subcommand.help);
        if (subcommand.declare) {
            subcommand.declare(*command);
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }
    const std::string chosen = app.get_subcommands().front()->get_name();
    const auto table = subcommands();
    const auto subcommand = std::find_if(table.begin(), table.end(),
                                         [&](const Subcommand& s) { return s.name == chosen; });
    try {
        Context context(options);
        subcommand->run(context);
        std::cout.flush();
        return kExitOk;
    } catch (const CliError& e) {
        if (*e.what()) {
            std::cerr << "vault-cli: " << e.what() << "\n";
        }
        return e.code();
    } catch (...) {
        std::cerr << "vault-cli: " << userFailure(std::current_exception()).message() << "\n";
        return kExitFailed;
    }
}
