#pragma once
// The subcommands of vault-cli as one table: each declares its options on the
// command line and runs against a Context, which opens the vault folder, asks
// for passwords and unlocks only when the subcommand first needs it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace CLI {
class App;
}

class PasswordSource;
class Session;

// The options that come before the subcommand.
struct GlobalOptions {
    std::string support;
    std::optional<int> passwordFd;

    // The process environment, with VAULT_SUPPORT set from --support.
    std::map<std::string, std::string> environment() const;
};

class Context {
  public:
    explicit Context(const GlobalOptions& options);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The vault session; throws CliError when another program holds the folder.
    Session& session();
    PasswordSource& passwords();
    // The session, unlocked with the master password asked for here when
    // the vault is locked (the first time, and again after it locked itself).
    Session& unlocked();

    // Runs one command line of `vault-cli shell` (without the program's
    // name) on this context; set by the command line that made the context.
    std::function<void(const std::string& line)> runLine;

  private:
    const GlobalOptions& options_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<PasswordSource> passwords_;
    bool unlockedBefore_ = false;
};

struct Subcommand {
    const char* name;
    const char* help;  // English; shown translated
    // Declares the subcommand's options on `command`; the values it binds
    // must outlive the parse and the run.
    std::function<void(CLI::App& command)> declare;
    std::function<void(Context& context)> run;
};

// Every subcommand, in the order `vault-cli --help` lists them. The table's
// option values live as long as the process.
std::span<const Subcommand> subcommands();
// Puts every option value of the table back to its default, before a command
// line is parsed again (the shell parses many).
void resetSubcommandValues();
