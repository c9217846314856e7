/*
 * Builds one CLI11 parser from the subcommand table, runs the command it parsed and turns failures
 * into messages and exit statuses. The constructor registers the global options and lets the
 * table's entries declare their own; run() parses argv, makes a Context from the options and calls
 * the chosen entry. The Context also gets a runLine callback, which sends further lines through
 * the same parser and the same Context.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "cli/cli_error.h"
#include "cli/language.h"
#include "cli/message_words.h"
#include "cli/subcommands.h"
#include "vault/vault_error.h"

namespace {

// Repeats the values of ExitCode for people to read, so a new status has to be added in both
// places. N_ only marks the text; the constructor translates it.
const char exitStatusFooter[] = N_(R"(Exit status:
  0  done
  1  the operation failed (the reason is on stderr)
  2  bad command line, or no terminal to ask for a password on
  3  no item has the name given
  4  another program has the vault folder open
  5  vault-cli health found passwords at risk

Passwords are asked on the terminal without echo. Scripts pass them with
--password-fd N instead: one password per line on descriptor N, in the order
the command asks for them.)");

// The part of a parser's message after its last ": ", where it names the
// argument at fault.
std::string subjectOf(const std::string& message) {
    const auto colon = message.rfind(": ");
    return colon == std::string::npos ? message : message.substr(colon + 2);
}

// The parser's own messages are English: people read ours.
std::string usageMessage(const CLI::App& app, const CLI::ParseError& error) {
    const std::string what = error.what();
    std::string text;
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        text = fill(tr("unexpected argument: {}"), {subjectOf(what)});
    } else if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        // A mistyped command leaves no subcommand chosen, so the parser reports a missing one. The
        // leftover words are therefore looked at first, and only without them is a command really
        // missing. For an option, "--name is required" is cut down to "--name".
        const auto end = what.find(" is required");
        const auto unknown = app.remaining();
        if (!unknown.empty()) {
            text = fill(tr("unknown command: {}"), {unknown.front()});
        } else if (end == std::string::npos || what.starts_with("A subcommand")) {
            text = tr("a command is missing");
        } else {
            text = fill(tr("{} is missing"), {what.substr(0, end)});
        }
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        text = fill(tr("{} needs a value"), {what.substr(0, what.find(':'))});
    } else if (dynamic_cast<const CLI::ValidationError*>(&error) ||
               dynamic_cast<const CLI::ConversionError*>(&error)) {
        text = fill(tr("wrong value for {}"), {what.substr(0, what.find(':'))});
    } else {
        text = tr("bad command line");
    }
    return text + "\n" + tr("vault-cli --help lists the commands and options.");
}

void labelInLanguage(CLI::App& app) {
    auto formatter = app.get_formatter();
    for (const char* label :
         {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("Positionals"), N_("REQUIRED")}) {
        // The formatter looks its words up by the English label, so that stays the key and the
        // translation becomes the value.
        formatter->label(label, tr(label));
    }
    app.option_defaults()->group(tr("Options"));
    app.set_help_flag("-h,--help", tr("Print this help and exit"));
}

}  // namespace

// The parser writes into options through references, so both live together behind one pointer and
// keep their addresses for as long as the CommandLine exists.
struct CommandLine::Parts {
    CLI::App app{tr("vault-cli: the password vault and authenticator from a terminal.")};
    GlobalOptions options;
};

CommandLine::CommandLine() : parts_(std::make_unique<Parts>()) {
    CLI::App& app = parts_->app;
    // Has to come before the options and subcommands are added: the default group applies to
    // options made later, and a subcommand takes over its parent's formatter and help flag when it
    // is created.
    labelInLanguage(app);
    app.footer(tr(exitStatusFooter));
    // Exactly one subcommand; runChosen takes the first parsed one without checking that there is
    // one.
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", "vault-cli " VAULT_VERSION, tr("Print the version and exit"));
    app.add_option("--support", parts_->options.support,
                   tr("Vault folder to use instead of the app's own. Like VAULT_SUPPORT, this also "
                      "switches to the test settings (vault.test) and keychain entry (Vault.test)"))
        ->type_name("DIR");
    app.add_option("--password-fd", parts_->options.passwordFd,
                   tr("Read passwords from this file descriptor, one per line, instead of the "
                      "terminal"))
        ->type_name("N");
    for (const Subcommand& subcommand : subcommands()) {
        CLI::App* command = app.add_subcommand(subcommand.name, tr(subcommand.help));
        command->group(tr("Subcommands"));
        if (subcommand.declare) {
            subcommand.declare(*command);
        }
    }
}

// Defined here because unique_ptr needs the complete Parts to delete it.
CommandLine::~CommandLine() = default;

namespace {

// Runs the subcommand just parsed; returns the exit status.
int runChosen(CLI::App& app, Context& context) {
    const std::string chosen = app.get_subcommands().front()->get_name();
    const auto table = subcommands();
    // The parser's commands were made from this same table, so the name is found and the result is
    // used unchecked.
    const auto subcommand = std::find_if(table.begin(), table.end(),
                                         [&](const Subcommand& s) { return s.name == chosen; });
    try {
        subcommand->run(context);
        std::cout.flush();
        return exitOk;
    } catch (const CliError& e) {
        // An empty text means the status says it all, as when runHealth throws exitFindings.
        if (*e.what()) {
            std::cerr << "vault-cli: " << e.what() << "\n";
        }
        return e.code();
    } catch (...) {
        std::cerr << "vault-cli: " << messageWords(userFailure(std::current_exception())) << "\n";
        return exitFailed;
    }
}

// Parses with `parse`; returns the exit status when that ends the run (help,
// version, a mistake), none when the subcommand should run.
template <typename Parse>
std::optional<int> parsed(CLI::App& app, Parse parse) {
    try {
        parse();
    } catch (const CLI::ParseError& e) {
        // CLI11 throws for --help and --version too, with exit code 0; exit() then prints the text
        // they ask for.
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        std::cerr << "vault-cli: " << usageMessage(app, e) << "\n";
        return exitUsage;
    }
    return std::nullopt;
}

}  // namespace

int CommandLine::run(int argc, char** argv) {
    CLI::App& app = parts_->app;
    if (auto status = parsed(app, [&] { app.parse(argc, argv); })) {
        return *status;
    }
    Context context(parts_->options);
    context.runLine = [&](const std::string& line) {
        // The parser leaves a variable alone when its option is not given, so without this a line
        // would inherit values from the one before.
        resetSubcommandValues();
        // The false says that the line does not begin with the program's name. The status is
        // dropped: a failed line has printed its message and the caller carries on.
        if (!parsed(app, [&] { app.parse(line, false); })) {
            runChosen(app, context);
        }
    };
    return runChosen(app, context);
}
