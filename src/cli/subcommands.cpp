#include "cli/subcommands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/line_bridge.h"
#include "cli/password_source.h"
#include "cli/session.h"
#include "codes/generator.h"
#include "codes/totp.h"
#include "engine/linux_engine.h"
#include "platform/atomic_file.h"
#include "platform/json_fields.h"
#include "platform/whole_file.h"
#include "vault/messages.h"
#include "vault/vault.h"

using nlohmann::json;
using platform::textField;

namespace {

// How a person tells items apart: the type, the name (a login's or note's
// title, a code's issuer) and the user (a login's user name, a code's account).
struct Naming {
    std::string type, name, user;
};

Naming namingOf(const ListedItem& item) {
    static constexpr std::string_view keys[] = {"t", "title", "issuer", "user", "account"};
    std::string values[std::size(keys)];
    item.fields(keys, values);
    return {std::move(values[0]), std::move(values[1].empty() ? values[2] : values[1]),
            std::move(values[3].empty() ? values[4] : values[3])};
}

std::string readWholeFile(const std::string& path) {
    std::optional<std::string> content = platform::readWholeFile(path);
    if (!content) {
        throw CliError("cannot read " + path);
    }
    return std::move(*content);
}

// An export holds every password: readable by the user only, and never left
// half-written.
void writePrivateFile(const std::string& path, const std::string& content) {
    try {
        platform::writeFileAtomically(path, content, 0600);
    } catch (const std::system_error&) {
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
        only = textField(session.find(*name), "id");
    }
    for (const CurrentCode& code : session.engine().codes()) {
        if (only && code.id != *only) {
            continue;
        }
        auto item = items.find(std::string(code.id));
        Naming naming = item != items.end() ? namingOf(item->second) : Naming{};
        std::cout << code.code << "  " << code.remaining << "s  " << naming.name;
        if (!naming.user.empty()) {
            std::cout << " (" << naming.user << ")";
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
        auto item = totp::parse(link.text());
        if (!item) {
            throw CliError(messageText(Message::NotTotpLink));
        }
        return *item;
    }
    json item = {{"t", add.type}, {"title", add.title}, {"notes", add.notes}};
    if (add.type == "login") {
        item["user"] = add.user;
        item["url"] = add.url;
        item["pass"] = add.generate ? generator::make(*add.generate)
                                    : passwords.ask("Password of the new login: ").text();
    }
    return item;
}

struct SignInOptions {
    std::string login;
    std::optional<std::string> invite, code;
};

void signIn(Context& context, const SignInOptions& options) {
    Session& session = context.session();
    Engine& engine = session.engine();
    if (options.code) {
        session.wait([&](Engine::Done done) {
            engine.signIn("", "", std::nullopt, *options.code, std::move(done));
        });
    } else {
        SecretText password = context.passwords().ask("Hub password: ");
        session.wait([&](Engine::Done done) {
            engine.signIn(options.login, password.text(), options.invite, std::nullopt,
                          std::move(done));
        });
    }
    session.settle();
    std::cout << "signed in as " << textField(engine.snapshot(), "email") << "\n";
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

void recover(Context& context) {
    Session& session = context.unlocked();
    SecretText old = context.passwords().ask("Old master password: ");
    int64_t recovered = 0;
    int64_t superseded = 0;
    session.wait([&](Engine::Done done) {
        session.engine().recoverHeld(old.text(),
                                     [&, done](const auto& error, int64_t restored, int64_t later) {
                                         recovered = restored;
                                         superseded = later;
                                         done(error);
                                     });
    });
    session.settle();
    std::cout << "recovered " << recovered << "\n";
    if (superseded > 0) {
        std::cout << "kept " << superseded << " later change(s) made since\n";
    }
}

struct GenerateOptions {
    int64_t length = 20;
    generator::Options options;
    bool noLower = false, noUpper = false, noDigits = false, noSymbols = false;
};

void generate(GenerateOptions& gen) {
    gen.options.lower = !gen.noLower;
    gen.options.upper = !gen.noUpper;
    gen.options.digits = !gen.noDigits;
    gen.options.symbols = !gen.noSymbols;
    std::cout << generator::make(gen.length, gen.options) << "\n";
}

// The values the subcommands' options are parsed into.
struct Values {
    std::string name;  // the item a subcommand acts on
    std::optional<std::string> onlyName;
    bool reveal = false;
    std::optional<std::string> file;
    std::string importFile;
    AddOptions add;
    GenerateOptions gen;
    SignInOptions signIn;
};

std::vector<Subcommand> makeTable(Values& v) {
    auto itemName = [&v](CLI::App& command) {
        command.add_option("NAME", v.name, "The item's id, title or issuer")->required();
    };
    return {
        {"init",
         "Create a new vault (asks for its master password)",
         {},
         [](Context& c) {
             if (c.session().engine().hasVault()) {
                 throw CliError(messageText(Message::VaultExists));
             }
             SecretText password = c.passwords().askNew("New master password: ");
             c.session().engine().create(password.text());
         }},
        {"list",
         "List the items: id, type, name and user, tab-separated",
         {},
         [](Context& c) {
             // One write per line: a stream write per field costs more than reading the item.
             std::string line;
             for (const ListedItem& item : c.unlocked().engine().items()) {
                 Naming naming = namingOf(item);
                 line.assign(item.id()).append("\t").append(naming.type).append("\t");
                 line.append(naming.name).append("\t").append(naming.user).append("\n");
                 std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
             }
         }},
        {"show", "Show one item; its password only with --reveal",
         [&v, itemName](CLI::App& command) {
             itemName(command);
             command.add_flag("--reveal", v.reveal,
                              "Also print the password and the one-time-code secret");
         },
         [&v](Context& c) { printItem(c.unlocked().find(v.name), v.reveal); }},
        {"totp", "Print the current one-time codes and seconds left",
         [&v](CLI::App& command) {
             command.add_option("NAME", v.onlyName, "Only the code of this item (id or issuer)");
         },
         [&v](Context& c) { printCodes(c.unlocked(), v.onlyName); }},
        {"export", "Write the logins as CSV, to FILE (readable by you only) or to stdout",
         [&v](CLI::App& command) { command.add_option("FILE", v.file, "Where to write the CSV"); },
         [&v](Context& c) {
             std::string csv = c.unlocked().engine().exportCSV();
             if (v.file) {
                 writePrivateFile(*v.file, csv);
             } else {
                 std::cout << csv;
             }
         }},
        {"add",
         "Add an item and print its id. A login's password is asked without echo unless "
         "--generate; a one-time code is asked as its otpauth://totp link",
         [&v](CLI::App& command) {
             command.add_option("--type", v.add.type, "login, note or totp")
                 ->check(CLI::IsMember({"login", "note", "totp"}))
                 ->capture_default_str();
             command.add_option("--title", v.add.title, "Name of the login or note");
             command.add_option("--user", v.add.user, "User name of the login");
             command.add_option("--url", v.add.url, "Site address of the login");
             command.add_option("--notes", v.add.notes, "Free text");
             command
                 .add_option("--generate", v.add.generate,
                             "Give the login a new random password of this length")
                 ->type_name("LENGTH");
         },
         [&v](Context& c) {
             Session& session = c.unlocked();
             std::cout << session.engine().save(newItem(v.add, c.passwords())) << "\n";
         }},
        {"import", "Import logins from a CSV file",
         [&v](CLI::App& command) {
             command.add_option("FILE", v.importFile, "CSV with a password column")->required();
         },
         [&v](Context& c) {
             // Read first: a missing file fails before any password is asked for.
             std::string csv = readWholeFile(v.importFile);
             std::cout << "imported " << c.unlocked().engine().importCSV(csv) << "\n";
         }},
        {"passwd",
         "Change the master password",
         {},
         [](Context& c) {
             Session& session = c.session();
             SecretText old = c.passwords().ask("Current master password: ");
             SecretText fresh = c.passwords().askNew("New master password: ");
             session.wait([&](Engine::Done done) {
                 session.engine().changePassword(old.text(), fresh.text(), std::move(done));
             });
         }},
        {"held",
         "Print how many changes wait for the old master password (kept aside when the "
         "password was changed on another device before they were synchronised)",
         {},
         [](Context& c) { std::cout << c.session().engine().heldCount() << "\n"; }},
        {"recover",
         "Seal the changes that wait for the old master password under the current one, so "
         "they synchronise (asks for the current, then the old password)",
         {},
         recover},
        {"rm", "Delete an item", itemName,
         [&v](Context& c) {
             Session& session = c.unlocked();
             session.engine().deleteItem(textField(session.find(v.name), "id"));
         }},
        {"gen", "Print a random password (no vault needed)",
         [&v](CLI::App& command) {
             command.add_option("-l,--length", v.gen.length, "Length, 4 to 128")
                 ->capture_default_str();
             command.add_flag("--no-lower", v.gen.noLower, "No small letters");
             command.add_flag("--no-upper", v.gen.noUpper, "No capital letters");
             command.add_flag("--no-digits", v.gen.noDigits, "No digits");
             command.add_flag("--no-symbols", v.gen.noSymbols, "No symbols");
             command.add_flag("--ambiguous", v.gen.options.ambiguous,
                              "Allow look-alike characters (O 0 o I l 1 | ` ' \")");
         },
         [&v](Context&) { generate(v.gen); }},
        {"sync",
         "Synchronise with the hub now (no password needed)",
         {},
         [](Context& c) { sync(c.session()); }},
        {"login", "Sign in to the hub (asks for the account password), then synchronise",
         [&v](CLI::App& command) {
             command.add_option("LOGIN", v.signIn.login, "The account's login (e-mail)");
             command.add_option("--invite", v.signIn.invite,
                                "Create the account with this invitation key");
             command.add_option("--code", v.signIn.code,
                                "Sign in with a one-time code from a signed-in device");
             command.callback([&v] {
                 if (v.signIn.login.empty() && !v.signIn.code) {
                     throw CLI::ValidationError("LOGIN",
                                                "a login is needed unless --code is given");
                 }
             });
         },
         [&v](Context& c) { signIn(c, v.signIn); }},
        {"logout", "Sign out of the hub", {}, [](Context& c) { c.session().engine().signOut(); }},
        {"bridge",
         "Serve the page's commands as JSON lines on stdin/stdout: "
         "{\"id\":N,\"method\":...,\"args\":{...}} in, one {\"id\":N,\"value\":...} "
         "or {\"id\":N,\"error\":...} out per line, and {\"event\":\"state\",...} "
         "after every change. \"qr.image\" takes the image path in \"file\".",
         {},
         [](Context& c) {
             if (runLineBridge(c.session().app(), STDIN_FILENO, stdout) != 0) {
                 throw CliError("output closed");
             }
         }},
    };
}

}  // namespace

std::map<std::string, std::string> GlobalOptions::environment() const {
    auto env = LinuxEngine::processEnvironment();
    if (!support.empty()) {
        env["VAULT_SUPPORT"] = support;
    }
    return env;
}

Context::Context(const GlobalOptions& options) : options_(options) {}

Context::~Context() = default;

Session& Context::session() {
    if (!session_) {
        session_ = std::make_unique<Session>(options_.environment());
    }
    return *session_;
}

PasswordSource& Context::passwords() {
    if (!passwords_) {
        passwords_ = std::make_unique<PasswordSource>(options_.passwordFd);
    }
    return *passwords_;
}

Session& Context::unlocked() {
    Session& opened = session();
    if (!unlocked_) {
        opened.unlock(passwords());
        unlocked_ = true;
    }
    return opened;
}

std::span<const Subcommand> subcommands() {
    static Values values;
    static const std::vector<Subcommand> table = makeTable(values);
    return table;
}
