// vault-cli: the vault and authenticator from a terminal, and the page's
// command channel as JSON lines for scripts and tests.

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/line_bridge.h"
#include "cli/password_source.h"
#include "cli/session.h"
#include "codes/generator.h"
#include "codes/totp.h"
#include "engine/linux_engine.h"
#include "platform/clipboard.h"
#include "vault/messages.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

using nlohmann::json;

namespace {

const char kFooter[] = R"(Exit status:
  0  done
  1  the operation failed (the reason is on stderr)
  2  bad command line, or no terminal to ask for a password on
  3  no item has the name given
  4  another program has the vault folder open

Passwords are asked on the terminal without echo. Scripts pass them with
--password-fd N instead: one password per line on descriptor N, in the order
the command asks for them.)";

struct Options {
    std::string support;
    std::optional<int> passwordFd;

    std::map<std::string, std::string> environment() const {
        auto env = LinuxEngine::processEnvironment();
        if (!support.empty()) {
            env["VAULT_SUPPORT"] = support;
        }
        return env;
    }
};

std::string text(const json& item, const char* key) {
    auto it = item.find(key);
    return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string text(const ListedItem& item, const char* key) {
    return item.field(key);
}

// What a person calls an item: a login's or note's title, a code's issuer.
template <typename Item>
std::string label(const Item& item) {
    std::string title = text(item, "title");
    return title.empty() ? text(item, "issuer") : title;
}

template <typename Item>
std::string userOf(const Item& item) {
    std::string user = text(item, "user");
    return user.empty() ? text(item, "account") : user;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw CliError("cannot read " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Writes an export readable by the user only: it holds every password.
void writePrivateFile(const std::string& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw CliError("cannot write " + path);
    }
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw CliError("cannot write " + path);
        }
        done += size_t(n);
    }
    if (::close(fd) != 0) {
        throw CliError("cannot write " + path);
    }
}

void printItem(const json& item, bool reveal) {
    for (const auto& [key, value] : item.items()) {
        bool secret = key == "pass" || key == "secret";
        std::string shown = value.is_string() ? value.get<std::string>() : value.dump();
        std::cout << key << ": " << (secret && !reveal ? "********" : shown) << "\n";
    }
}

void printCodes(Session& session, const std::optional<std::string>& name) {
    std::map<std::string, ListedItem> items;
    for (const ListedItem& item : session.engine().items()) {
        items.emplace(item.id(), item);
    }
    std::optional<std::string> only;
    if (name) {
        only = text(session.find(*name), "id");
    }
    for (const json& code : session.engine().codes()) {
        std::string id = text(code, "id");
        if (only && id != *only) {
            continue;
        }
        auto item = items.find(id);
        std::cout << text(code, "code") << "  " << code.value("remaining", 0) << "s  "
                  << (item != items.end() ? label(item->second) : std::string());
        if (item != items.end() && !userOf(item->second).empty()) {
            std::cout << " (" << userOf(item->second) << ")";
        }
        std::cout << "\n";
    }
}

struct AddOptions {
    std::string type = "login";
    std::string title, user, url, notes;
    std::optional<int64_t> generate;
};

json newItem(const AddOptions& add, PasswordSource& passwords) {
    if (add.type == "totp") {
        SecretText link = passwords.ask("otpauth://totp link: ");
        auto item = TOTP::parse(link.text());
        if (!item) {
            throw CliError(messageText(Message::NotTotpLink));
        }
        return *item;
    }
    json item = {{"t", add.type}, {"title", add.title}, {"notes", add.notes}};
    if (add.type == "login") {
        item["user"] = add.user;
        item["url"] = add.url;
        item["pass"] = add.generate ? Generator::make(*add.generate)
                                    : passwords.ask("Password of the new login: ").text();
    }
    return item;
}

void signIn(Session& session, PasswordSource& passwords, const std::string& login,
            const std::optional<std::string>& invite, const std::optional<std::string>& code) {
    Engine& engine = session.engine();
    if (code) {
        session.wait([&](Engine::Done done) {
            engine.signIn("", "", std::nullopt, *code, std::move(done));
        });
    } else {
        SecretText password = passwords.ask("Hub password: ");
        session.wait([&](Engine::Done done) {
            engine.signIn(login, password.text(), invite, std::nullopt, std::move(done));
        });
    }
    session.settle();
    std::cout << "signed in as " << text(engine.snapshot(), "email") << "\n";
}

void sync(Session& session) {
    Engine& engine = session.engine();
    if (!engine.signedIn()) {
        throw CliError("not signed in to the hub: run vault-cli login first");
    }
    engine.sync();
    session.settle();
    if (engine.syncState() == SyncState::error || !engine.signedIn()) {
        throw CliError(engine.syncError());
    }
    if (!engine.syncError().empty()) {
        std::cerr << engine.syncError() << "\n";
    }
    if (const int64_t held = engine.heldCount(); held > 0) {
        std::cerr << held << " change(s) made under the old master password wait: run "
                  << "vault-cli recover\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"vault-cli: the password vault and authenticator from a terminal."};
    app.footer(kFooter);
    app.require_subcommand(1, 1);

    Options options;
    app.add_option("--support", options.support,
                   "Vault folder to use instead of the app's own. Like VAULT_SUPPORT, this also "
                   "switches to the test settings (vault.test) and keychain entry (Vault.test)")
        ->type_name("DIR");
    app.add_option("--password-fd", options.passwordFd,
                   "Read passwords from this file descriptor, one per line, instead of the "
                   "terminal")
        ->type_name("N");

    std::function<void()> action;
    auto passwords = [&] { return PasswordSource(options.passwordFd); };

    app.add_subcommand("init", "Create a new vault (asks for its master password)")->callback([&] {
        action = [&] {
            Session s(options.environment());
            if (s.engine().hasVault()) {
                throw CliError(messageText(Message::VaultExists));
            }
            PasswordSource p = passwords();
            SecretText password = p.askNew("New master password: ");
            s.engine().create(password.text());
        };
    });

    app.add_subcommand("list", "List the items: id, type, name and user, tab-separated")
        ->callback([&] {
            action = [&] {
                Session s(options.environment());
                PasswordSource p = passwords();
                s.unlock(p);
                for (const ListedItem& item : s.engine().items()) {
                    std::cout << item.id() << "\t" << text(item, "t") << "\t" << label(item) << "\t"
                              << userOf(item) << "\n";
                }
            };
        });

    std::string showName;
    bool reveal = false;
    auto* show = app.add_subcommand("show", "Show one item; its password only with --reveal");
    show->add_option("NAME", showName, "The item's id, title or issuer")->required();
    show->add_flag("--reveal", reveal, "Also print the password and the one-time-code secret");
    show->callback([&] {
        action = [&] {
            Session s(options.environment());
            PasswordSource p = passwords();
            s.unlock(p);
            printItem(s.find(showName), reveal);
        };
    });

    std::optional<std::string> totpName;
    auto* totp = app.add_subcommand("totp", "Print the current one-time codes and seconds left");
    totp->add_option("NAME", totpName, "Only the code of this item (id or issuer)");
    totp->callback([&] {
        action = [&] {
            Session s(options.environment());
            PasswordSource p = passwords();
            s.unlock(p);
            printCodes(s, totpName);
        };
    });

    std::optional<std::string> exportFile;
    auto* exportCmd = app.add_subcommand(
        "export", "Write the logins as CSV, to FILE (readable by you only) or to stdout");
    exportCmd->add_option("FILE", exportFile, "Where to write the CSV");
    exportCmd->callback([&] {
        action = [&] {
            Session s(options.environment());
            PasswordSource p = passwords();
            s.unlock(p);
            std::string csv = s.engine().exportCSV();
            if (exportFile) {
                writePrivateFile(*exportFile, csv);
            } else {
                std::cout << csv;
            }
        };
    });

    AddOptions addOptions;
    auto* add = app.add_subcommand(
        "add",
        "Add an item and print its id. A login's password is asked without echo unless "
        "--generate; a one-time code is asked as its otpauth://totp link");
    add->add_option("--type", addOptions.type, "login, note or totp")
        ->check(CLI::IsMember({"login", "note", "totp"}))
        ->capture_default_str();
    add->add_option("--title", addOptions.title, "Name of the login or note");
    add->add_option("--user", addOptions.user, "User name of the login");
    add->add_option("--url", addOptions.url, "Site address of the login");
    add->add_option("--notes", addOptions.notes, "Free text");
    add->add_option("--generate", addOptions.generate,
                    "Give the login a new random password of this length")
        ->type_name("LENGTH");
    add->callback([&] {
        action = [&] {
            Session s(options.environment());
            PasswordSource p = passwords();
            s.unlock(p);
            std::cout << s.engine().save(newItem(addOptions, p)) << "\n";
        };
    });

    std::string importFile;
    auto* import = app.add_subcommand("import", "Import logins from a CSV file");
    import->add_option("FILE", importFile, "CSV with a password column")->required();
    import->callback([&] {
        action = [&] {
            std::string csv = readWholeFile(importFile);
    Session s(options.environment());
    PasswordSource p = passwords();
    s.unlock(p);
    std::cout << "imported " << s.engine().importCSV(csv) << "\n";
};
});

app.add_subcommand("passwd", "Change the master password")->callback([&] {
    action = [&] {
        Session s(options.environment());
        PasswordSource p = passwords();
        SecretText old = p.ask("Current master password: ");
        SecretText fresh = p.askNew("New master password: ");
        s.wait([&](Engine::Done done) {
            s.engine().changePassword(old.text(), fresh.text(), std::move(done));
        });
    };
});

app.add_subcommand("held",
                   "Print how many changes wait for the old master password (kept aside when "
                   "the password was changed on another device before they were synchronised)")
    ->callback([&] {
        action = [&] {
            Session s(options.environment());
            std::cout << s.engine().heldCount() << "\n";
        };
    });

app.add_subcommand("recover",
                   "Seal the changes that wait for the old master password under the current "
                   "one, so they synchronise (asks for the current, then the old password)")
    ->callback([&] {
        action = [&] {
            Session s(options.environment());
            PasswordSource p = passwords();
            s.unlock(p);
            SecretText old = p.ask("Old master password: ");
            int64_t recovered = 0;
            s.wait([&](Engine::Done done) {
                s.engine().recoverHeld(old.text(),
                                       [&recovered, done](const auto& error, int64_t count) {
                                           recovered = count;
                                           done(error);
                                       });
            });
            s.settle();
            std::cout << "recovered " << recovered << "\n";
        };
    });

std::string rmName;
auto* rm = app.add_subcommand("rm", "Delete an item");
rm->add_option("NAME", rmName, "The item's id, title or issuer")->required();
rm->callback([&] {
    action = [&] {
        Session s(options.environment());
        PasswordSource p = passwords();
        s.unlock(p);
        s.engine().deleteItem(text(s.find(rmName), "id"));
    };
});

int64_t genLength = 20;
Generator::Options genOptions;
bool noLower = false, noUpper = false, noDigits = false, noSymbols = false;
auto* gen = app.add_subcommand("gen", "Print a random password (no vault needed)");
gen->add_option("-l,--length", genLength, "Length, 4 to 128")->capture_default_str();
gen->add_flag("--no-lower", noLower, "No small letters");
gen->add_flag("--no-upper", noUpper, "No capital letters");
gen->add_flag("--no-digits", noDigits, "No digits");
gen->add_flag("--no-symbols", noSymbols, "No symbols");
gen->add_flag("--ambiguous", genOptions.ambiguous,
              "Allow look-alike characters (O 0 o I l 1 | ` ' \")");
gen->callback([&] {
    action = [&] {
        genOptions.lower = !noLower;
        genOptions.upper = !noUpper;
        genOptions.digits = !noDigits;
        genOptions.symbols = !noSymbols;
        std::cout << Generator::make(genLength, genOptions) << "\n";
    };
});

app.add_subcommand("sync", "Synchronise with the hub now (no password needed)")->callback([&] {
    action = [&] {
        Session s(options.environment());
        sync(s);
    };
});

std::string login;
std::optional<std::string> invite, code;
auto* loginCmd = app.add_subcommand(
    "login", "Sign in to the hub (asks for the account password), then synchronise");
loginCmd->add_option("LOGIN", login, "The account's login (e-mail)");
loginCmd->add_option("--invite", invite, "Create the account with this invitation key");
loginCmd->add_option("--code", code, "Sign in with a one-time code from a signed-in device");
loginCmd->callback([&] {
    if (login.empty() && !code) {
        throw CLI::ValidationError("LOGIN", "a login is needed unless --code is given");
    }
    action = [&] {
        Session s(options.environment());
        PasswordSource p = passwords();
        signIn(s, p, login, invite, code);
    };
});

app.add_subcommand("logout", "Sign out of the hub")->callback([&] {
    action = [&] {
        Session s(options.environment());
        s.engine().signOut();
    };
});

app.add_subcommand("bridge",
                   "Serve the page's commands as JSON lines on stdin/stdout: "
                   "{\"id\":N,\"method\":...,\"args\":{...}} in, one {\"id\":N,\"value\":...} "
                   "or {\"id\":N,\"error\":...} out per line, and {\"event\":\"state\",...} "
                   "after every change. \"qr.image\" takes the image path in \"file\".")
    ->callback([&] {
        action = [&] {
            Session s(options.environment());
            if (runLineBridge(s.app(), STDIN_FILENO, stdout) != 0) {
                throw CliError("output closed");
            }
        };
    });

try {
    app.parse(argc, argv);
} catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
}
try {
    action();
    std::cout.flush();
    return kExitOk;
} catch (const CliError& e) {
    std::cerr << "vault-cli: " << e.what() << "\n";
    return e.code();
} catch (...) {
    std::cerr << "vault-cli: " << userFailure(std::current_exception()).message() << "\n";
    return kExitFailed;
}
}
