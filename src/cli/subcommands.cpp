/*
 * Carries out vault-cli's subcommands: it parses options, talks to the engine and prints results
 * or writes files. Option values live in one process-wide Values object; each table entry binds
 * its options to it when declared, and its run function reads them after the parse, so a later
 * parse in the same process needs a reset first. Run functions reach the engine through Context,
 * taking the plain session where a locked vault will do and the unlocked one where items are read
 * or changed. Engine calls that finish through a Done callback are wrapped in Session::wait, so
 * the code after them can use their results. Failures leave as CliError, and most notices that are
 * not the result itself go to stderr.
 */
#include "cli/subcommands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/clipboard_copy.h"
#include "cli/health_command.h"
#include "cli/interactive_shell.h"
#include "cli/item_card.h"
#include "cli/language.h"
#include "cli/line_bridge.h"
#include "cli/message_words.h"
#include "cli/password_source.h"
#include "cli/session.h"
#include "codes/generator.h"
#include "codes/totp.h"
#include "engine/linux_engine.h"
#include "format/json_fields.h"
#include "format/messages.h"
#include "format/vault_item.h"
#include "platform/atomic_file.h"
#include "platform/whole_file.h"
#include "transfer/code_images.h"
#include "transfer/incoming.h"
#include "transfer/read_incoming.h"
#include "vault/vault.h"

using format::textField;
using nlohmann::json;

namespace {

// How a person tells items apart: the type, the name (a login's or note's
// title, a code's issuer) and the user (a login's user name, a code's account).
struct Naming {
    std::string type, name, user;
};

// Reads the five fields in one call and folds them into three. A title wins over an issuer and a
// user name over an account, so an item with no title and the issuer "Example" is named "Example".
// A field stays empty when both of its sources are.
Naming namingOf(const ListedItem& item) {
    using namespace format::item;
    // The order matters: values[i] is filled from keys[i], and the return below picks the values
    // by position.
    static constexpr std::string_view keys[] = {typeKey, titleKey, issuerKey, userKey, accountKey};
    std::string values[std::size(keys)];
    item.fields(keys, values);
    return {std::move(values[0]), std::move(values[1].empty() ? values[2] : values[1]),
            std::move(values[3].empty() ? values[4] : values[3])};
}

// Turns the platform's empty optional into an error naming the path. A file that was read but
// holds nothing is not an error here and comes back as an empty string.
std::string readWholeFile(const std::string& path) {
    std::optional<std::string> content = platform::readWholeFile(path);
    if (!content) {
        throw CliError(fill(tr("cannot read {}"), {path}));
    }
    return std::move(*content);
}

// An export holds every password: readable by the user only, and never left
// half-written.
void writePrivateFile(const std::string& path, const std::string& content) {
    // Only system errors are reworded for the user; any other exception passes through unchanged.
    try {
        platform::writeFileAtomically(path, content, 0600);
    } catch (const std::system_error&) {
        throw CliError(fill(tr("cannot write {}"), {path}));
    }
}

// Each image a private file; a folder made for them is the user's only.
void writeCodeImages(Engine& engine, const std::string& folder) {
    // The images are made before the folder is touched, so a failure here leaves nothing new on
    // disk.
    std::vector<transfer::CodeImage> images = engine.exportCodeImages();
    std::error_code error;
    // The call returns true only when it made the folder, so one that already existed keeps the
    // permissions its owner gave it.
    if (std::filesystem::create_directories(folder, error)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    // The error code holds the result of whichever of the two calls ran last, so one test covers
    // both. The directory test also catches a path that exists as something else.
    if (error || !std::filesystem::is_directory(folder)) {
        throw CliError(fill(tr("cannot write {}"), {folder}));
    }
    // Images are written one by one: if one fails, the error ends the command and those already
    // written stay in the folder.
    for (const transfer::CodeImage& image : images) {
        writePrivateFile((std::filesystem::path(folder) / image.fileName).string(), image.png);
    }
    std::cerr << fill(trn("{} QR image written to {}", "{} QR images written to {}", images.size()),
                      {std::to_string(images.size()), folder})
              << "\n";
}

// JSON for scripts: one document, UTF-8 kept as it is.
void printJson(const json& value) {
    // Two-space indent, with non-ASCII characters left unescaped. The replace handler puts U+FFFD
    // in place of invalid UTF-8, where the default handler would throw and leave a script with no
    // output.
    std::cout << value.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

// Searches all current codes for the item's id. An empty result is an ordinary answer, since a
// login or a note has no code; callers decide whether that is an error.
std::optional<CodeNow> codeNow(Session& session, const std::string& id) {
    for (const CurrentCode& code : session.engine().codes()) {
        if (code.id == id) {
            return CodeNow{code.code, code.remaining};
        }
    }
    return std::nullopt;
}

void showItem(Session& session, const std::string& name, bool reveal, bool asJson) {
    const json item = session.find(name);
    // Looked up by the id of the item found, because the name typed may be a title or an issuer.
    const auto code = codeNow(session, textField(item, format::item::idKey));
    if (asJson) {
        printJson(itemJson(item, code, reveal));
    } else {
        std::cout << itemCard(item, code, reveal);
    }
}

// Both forms show the same four values in the same order: id, type, name and user.
void listItems(Session& session, bool asJson) {
    if (asJson) {
        // Made an array explicitly, so that a vault without items prints [] and not null.
        json list = json::array();
        for (const ListedItem& item : session.engine().items()) {
            Naming naming = namingOf(item);
            list.push_back({{"id", item.id()},
                            {"type", naming.type},
                            {"name", naming.name},
                            {"user", naming.user}});
        }
        printJson(list);
        return;
    }
    // One write per line: a stream write per field costs more than reading the item.
    std::string line;
    for (const ListedItem& item : session.engine().items()) {
        Naming naming = namingOf(item);
        // assign drops the previous item's text but lets the string keep its buffer between rows.
        // An empty name or user still gets its tab, so the columns keep their positions.
        line.assign(item.id()).append("\t").append(naming.type).append("\t");
        line.append(naming.name).append("\t").append(naming.user).append("\n");
        std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

// Goes through the engine's codes, not the items, and takes only the names from the items. With a
// name given, the output is narrowed to that item's id; if the item has no code, the text form
// prints nothing and the JSON form an empty array.
void printCodes(Session& session, const std::optional<std::string>& name, bool asJson) {
    // Items indexed by id, so that each code finds its name without another pass over the whole
    // list.
    std::map<std::string, ListedItem> items;
    for (const ListedItem& item : session.engine().items()) {
        items.emplace(item.id(), item);
    }
    std::optional<std::string> only;
    // The name is resolved to an id once, before the loop, and the codes are then compared by id
    // alone.
    if (name) {
        only = textField(session.find(*name), format::item::idKey);
    }
    json list = json::array();
    for (const CurrentCode& code : session.engine().codes()) {
        if (only && code.id != *only) {
            continue;
        }
        // A code whose id is not among the items is still printed, with an empty name and user.
        auto item = items.find(std::string(code.id));
        Naming naming = item != items.end() ? namingOf(item->second) : Naming{};
        if (asJson) {
            list.push_back({{"id", code.id},
                            {"name", naming.name},
                            {"user", naming.user},
                            {"code", code.code},
                            {"remaining", code.remaining}});
            continue;
        }
        // For example, code 123456 with 12 seconds left, name Mail and user ann prints as "123456
        // 12s  Mail (ann)"; without a user the brackets are left out.
        std::cout << code.code << "  " << code.remaining << "s  " << naming.name;
        if (!naming.user.empty()) {
            std::cout << " (" << naming.user << ")";
        }
        std::cout << "\n";
    }
    if (asJson) {
        printJson(list);
    }
}

// The text `copy` puts on the clipboard, and whether it is a secret (cleared
// after the setting's delay).
std::pair<std::string, bool> copiedField(Session& session, const json& item,
                                         std::optional<std::string> field) {
    using namespace format::item;
    const std::string type = textField(item, typeKey);
    // Without --field the item's type decides. A type that is neither login nor code has no
    // obvious secret to copy, so the user has to choose.
    if (!field) {
        if (type == loginType) {
            field = "password";
        } else if (type == codeType) {
            field = "code";
        } else {
            throw CliError(tr("this item has no password or code: choose a field with --field"));
        }
    }
    std::string text;
    // Each branch sets the message for its own field, marked with N_ for translation but
    // translated only if it is thrown.
    const char* missing = nullptr;
    if (*field == "password") {
        // Asking a code or a note for its password gives an empty text, which ends in the error
        // below and not in some other field being copied.
        text = type == loginType ? textField(item, passwordKey) : "";
        missing = N_("the item has no password");
    } else if (*field == "code") {
        // The code is worked out at this moment and not read from the item, so it is the one valid
        // now.
        auto code = type == codeType ? codeNow(session, textField(item, format::item::idKey))
                                     : std::nullopt;
        text = code ? code->code : "";
        missing = N_("the item has no one-time code");
    } else {
        // Reached for "user", the one other value the option's check lets through. The first key
        // that holds text wins, which lets the same field work for logins and for codes.
        for (std::string_view key : {userKey, accountKey, userNameKey}) {
            if (text.empty()) {
                text = textField(item, key);
            }
        }
        missing = N_("the item has no user name");
    }
    // An empty value counts as missing, so the clipboard is not overwritten with nothing.
    if (text.empty()) {
        throw CliError(tr(missing));
    }
    // Everything but the user name is a secret, the one-time code included.
    return {text, *field != "user"};
}

void copy(Session& session, const std::string& name, const std::optional<std::string>& field) {
    auto [text, secret] = copiedField(session, session.find(name), field);
    // Zero stands for no clearing. It comes from a user name, or from a setting of zero for a
    // secret, and both end in the plain "copied" message.
    const int64_t clear = secret ? session.engine().settings().clearSeconds() : 0;
    copyToClipboard(text, clear);
    if (clear > 0) {
        std::cout << fill(tr("copied; the clipboard is cleared in {} s"), {std::to_string(clear)})
                  << "\n";
    } else {
        std::cout << tr("copied") << "\n";
    }
}

struct AddOptions {
    std::string type = std::string(format::item::loginType);
    std::string title, user, url, notes;
    // The length of the password to generate; when unset, the user is asked for a password
    // instead.
    std::optional<int64_t> generate;
};

// Builds the item without saving it; the caller passes it to the engine. A code is read from a
// link asked for like a password, a note asks for nothing, and a login asks for its password
// unless one is generated.
json newItem(const AddOptions& add, PasswordSource& passwords) {
    if (add.type == format::item::codeType) {
        SecretText link = passwords.ask(tr("otpauth://totp link: "));
        auto item = totp::parse(link.text());
        if (!item) {
            throw CliError(messageWords(Message::notTotpLink));
        }
        // The site the browser offers the code on; a link never names one.
        if (!add.url.empty()) {
            (*item)[format::item::urlKey] = add.url;
        }
        return *item;
    }
    // With codes handled above, whatever is not a login becomes a note made from the title and
    // notes alone. The check on --type keeps unknown types from getting this far.
    if (add.type != format::item::loginType) {
        return format::item::note(add.title, add.notes);
    }
    json item = format::item::login(
        {.title = add.title, .user = add.user, .url = add.url, .notes = add.notes});
    // The password is set on the finished item because login() is given only the other fields.
    // With --generate 24, a 24-long password is made with the generator's default options and no
    // prompt appears.
    item[format::item::passwordKey] = add.generate
                                          ? generator::make(*add.generate)
                                          : passwords.ask(tr("Password of the new login: ")).text();
    return item;
}

// The last sync's message in the command line's language.
std::string syncWords(const Engine& engine) {
    // A reason known by its message number can be translated, so it is preferred; otherwise the
    // engine's own error text is used as it is, and that may be empty.
    const auto& reason = engine.syncReason();
    return reason ? messageWords(*reason) : engine.syncError();
}

struct SignInOptions {
    std::string login;
    // A code takes precedence: when it is set, signIn uses neither the login nor the invitation.
    std::optional<std::string> invite, code;
};

// Signs in by one of two ways, then waits for the sync that follows, so that the command can
// report whether that sync worked as well.
void signIn(Context& context, const SignInOptions& options) {
    Session& session = context.session();
    Engine& engine = session.engine();
    if (options.code) {
        session.wait([&](Engine::Done done) {
            // The code alone identifies the account, so the login and password are passed empty
            // and no password is asked for.
            engine.signIn("", "", std::nullopt, *options.code, std::move(done));
        });
    } else {
        SecretText password = context.passwords().ask(tr("Hub password: "));
        // The lambda holds references to the password and the options, so both must live until
        // wait returns.
        session.wait([&](Engine::Done done) {
            engine.signIn(options.login, password.text(), options.invite, std::nullopt,
                          std::move(done));
        });
    }
    session.settle();
    std::cout << fill(tr("signed in as {}"), {textField(engine.snapshot(), "email")}) << "\n";
    // Signed in, but what this device holds may not have reached the hub.
    if (engine.syncState() == SyncState::error || !engine.signedIn()) {
        throw CliError(fill(tr("the first sync failed: {}"), {syncWords(engine)}));
    }
}

// Signed in, a device takes the account's vault rather than making one that
// would replace it for every other device.
void init(Context& context, bool replaceAccount) {
    Session& session = context.session();
    Engine& engine = session.engine();
    // Checked before anything else and regardless of --replace-account: that option replaces the
    // account's vault, never one already on this device.
    if (engine.hasVault()) {
        throw CliError(messageWords(Message::vaultExists));
    }
    // When signed in, the sync comes before any password prompt, because the fetched vault opens
    // with the password it already has.
    if (engine.signedIn() && !replaceAccount) {
        engine.sync();
        session.settle();
        if (engine.hasVault()) {
            std::cout << tr("the account's vault was fetched: open it with its master password")
                      << "\n";
            return;
        }
        // No vault after the sync is only acceptable if the account is known to be empty.
        // Otherwise the fetch failed, and creating one here could displace a vault that exists.
        if (!engine.accountEmpty()) {
            throw CliError(
                fill(tr("the account's vault could not be fetched: {}"), {syncWords(engine)}));
        }
    }
    // Reached when the device is not signed in, when the account is empty, or when replacing was
    // asked for.
    SecretText password = context.passwords().askNew(tr("New master password: "));
    engine.create(password.text(), replaceAccount);
}

void sync(Session& session) {
    Engine& engine = session.engine();
    if (!engine.signedIn()) {
        throw CliError(tr("not signed in to the hub: run vault-cli login first"));
    }
    engine.sync();
    session.settle();
    // Being signed out by the end of the sync counts as failure too, even if the state is not an
    // error.
    if (engine.syncState() == SyncState::error || !engine.signedIn()) {
        throw CliError(syncWords(engine));
    }
    // A sync can end without the error state and still leave a message. It is shown as a warning,
    // and the command succeeds.
    if (!engine.syncError().empty()) {
        std::cerr << syncWords(engine) << "\n";
    }
    // Held changes do not fail the sync either; the notice is there because they stay behind until
    // recover is run.
    if (const int64_t held = engine.heldCount(); held > 0) {
        std::cerr << fill(trn("{} change made under the old master password waits: run vault-cli "
                              "recover",
                              "{} changes made under the old master password wait: run vault-cli "
                              "recover",
                              static_cast<unsigned long>(held)),
                          {std::to_string(held)})
                  << "\n";
    }
}

void recover(Context& context) {
    // Unlocking comes first, so the prompts appear in the order the help text gives: the current
    // password, then the old one.
    Session& session = context.unlocked();
    SecretText old = context.passwords().ask(tr("Old master password: "));
    // Filled in by the callback through references, so they are declared outside the wait and read
    // only after it returns.
    int64_t recovered = 0;
    int64_t superseded = 0;
    session.wait([&](Engine::Done done) {
        session.engine().recoverHeld(old.text(),
                                     [&, done](const auto& error, int64_t restored, int64_t later) {
                                         // The counts are stored before done is called, since done
                                         // is what ends the wait. If it passes on an error, the
                                         // lines printing them are not meant to be reached.
                                         recovered = restored;
                                         superseded = later;
                                         done(error);
                                     });
    });
    session.settle();
    std::cout << fill(tr("recovered {}"), {std::to_string(recovered)}) << "\n";
    if (superseded > 0) {
        std::cout << fill(tr("kept {} later change(s) made since"), {std::to_string(superseded)})
                  << "\n";
    }
}

// The command line can only switch character classes off, so the flags are kept as negatives here
// and turned into the generator's positive options by generate.
struct GenerateOptions {
    int64_t length = 20;
    generator::Options options;
    bool noLower = false, noUpper = false, noDigits = false, noSymbols = false;
};

void generate(GenerateOptions& gen) {
    // All four are set on every run, so nothing carries over in them. With --no-symbols alone,
    // lower, upper and digits become true and symbols false.
    gen.options.lower = !gen.noLower;
    gen.options.upper = !gen.noUpper;
    gen.options.digits = !gen.noDigits;
    gen.options.symbols = !gen.noSymbols;
    std::cout << generator::make(gen.length, gen.options) << "\n";
}

void importFiles(Context& context, const std::vector<std::string>& paths, bool dryRun) {
    // Read first: a missing file fails before any password is asked for.
    std::vector<transfer::IncomingFile> files;
    for (const std::string& path : paths) {
        files.push_back({path, readWholeFile(path)});
    }
    // A dry run takes the session without unlocking it, so looking into files asks for no master
    // password.
    Engine& engine = dryRun ? context.session().engine() : context.unlocked().engine();
    const transfer::Incoming found =
        dryRun ? engine.readIncoming(files) : engine.importFiles(files);
    if (dryRun) {
        std::cout << fill(tr("found {} login(s), {} code(s), {} note(s)"),
                          {std::to_string(found.count(format::item::loginType)),
                           std::to_string(found.count(format::item::codeType)),
                           std::to_string(found.count(format::item::noteType))})
                  << "\n";
    } else {
        std::cout << fill(tr("imported {}"), {std::to_string(found.items.size())}) << "\n";
    }
    // Skipped entries go to stderr and do not fail the command; the rest of the import stands.
    for (const transfer::Skipped& skipped : found.skipped) {
        std::cerr << fill(tr("skipped {}: {}"), {skipped.name, skipped.reason}) << "\n";
    }
}

void backup(Context& context, const std::string& file) {
    Session& session = context.unlocked();
    // A new password, asked for after the unlock and separate from the master password; restore
    // asks for it again.
    SecretText password = context.passwords().askNew(tr("Backup password: "));
    session.wait([&](Engine::Done done) {
        session.engine().backup(file, password.text(), std::move(done));
    });
    std::cout << fill(tr("backed up {} item(s) to {}"),
                      {std::to_string(session.engine().items().size()), file})
              << "\n";
}

void restore(Context& context, const std::string& file) {
    Session& session = context.unlocked();
    SecretText password = context.passwords().ask(tr("Backup password: "));
    // Written by the callback before it calls done, and read once the wait is over, as in recover.
    MergeCount count;
    session.wait([&](Engine::Done done) {
        session.engine().restore(file, password.text(),
                                 [&count, done](const auto& error, MergeCount merged) {
                                     count = merged;
                                     done(error);
                                 });
    });
    session.settle();
    std::cout << fill(tr("added {}, updated {}, skipped {}"),
                      {std::to_string(count.added), std::to_string(count.updated),
                       std::to_string(count.skipped)})
              << "\n";
}

// The values the subcommands' options are parsed into.
struct Values {
    std::string name;  // the item a subcommand acts on
    // Optional, unlike name, because totp without a name prints every code.
    std::optional<std::string> onlyName;
    bool reveal = false;
    // Shared by the subcommands that take --json; health copies it into its own options before it
    // runs.
    bool json = false;
    std::optional<std::string> field;
    std::optional<std::string> file;
    bool codes = false;
    std::optional<std::string> qrFolder;
    std::vector<std::string> importFiles;
    bool dryRun = false;
    // Used by both backup, as the target, and restore, as the source.
    std::string backupFile;
    AddOptions add;
    GenerateOptions gen;
    SignInOptions signIn;
    HealthOptions health;
    bool replaceAccount = false;
    bool changes = false;  // bridge: changes instead of whole states
};

// Builds the table around a single Values. The entries capture it by reference, so it must stay at
// the same address for as long as the table is used.
std::vector<Subcommand> makeTable(Values& v) {
    // These helpers are locals, so the entries take copies of them; a reference would dangle once
    // this function returns. Only v is held by reference.
    auto itemName = [&v](CLI::App& command) {
        command.add_option("NAME", v.name, tr("The item's id, title or issuer"))->required();
    };
    auto jsonFlag = [&v](CLI::App& command) {
        command.add_flag("--json", v.json, tr("Print JSON for scripts"));
    };
    return {
        {"init",
         N_("Create a new vault (asks for its master password). Signed in, the account's vault "
            "is fetched instead when it has one"),
         [&v](CLI::App& command) {
             command.add_flag("--replace-account", v.replaceAccount,
                              tr("Signed in: make a new vault that replaces the account's for "
                                 "every device (they lose access to it; the hub keeps no copy)"));
         },
         [&v](Context& c) { init(c, v.replaceAccount); }},
        {"list", N_("List the items: id, type, name and user, tab-separated"), jsonFlag,
         [&v](Context& c) { listItems(c.unlocked(), v.json); }},
        {"show", N_("Show one item as a card; its password only with --reveal"),
         [&v, itemName, jsonFlag](CLI::App& command) {
             itemName(command);
             command.add_flag("--reveal", v.reveal,
                              tr("Also print the password and the one-time-code secret"));
             jsonFlag(command);
         },
         [&v](Context& c) { showItem(c.unlocked(), v.name, v.reveal, v.json); }},
        {"totp", N_("Print the current one-time codes and seconds left"),
         [&v, jsonFlag](CLI::App& command) {
             // Not marked as required, so leaving it out keeps onlyName unset.
             command.add_option("NAME", v.onlyName,
                                tr("Only the code of this item (id or issuer)"));
             jsonFlag(command);
         },
         [&v](Context& c) { printCodes(c.unlocked(), v.onlyName, v.json); }},
        {"copy",
         N_("Copy an item's password, user name or current code to the clipboard; a password or "
            "code is cleared after the clipboard setting's delay"),
         [&v, itemName](CLI::App& command) {
             itemName(command);
             command
                 .add_option("--field", v.field,
                             tr("password, user or code (default: a login's password, a "
                                "one-time code's code)"))
                 ->check(CLI::IsMember({"password", "user", "code"}));
         },
         [&v](Context& c) { copy(c.unlocked(), v.name, v.field); }},
        {"export",
         N_("Write the logins as CSV, or with --codes the one-time codes as otpauth:// links, to "
            "FILE (readable by you only) or to stdout; with --qr each code as a QR image"),
         [&v](CLI::App& command) {
             command.add_option("FILE", v.file, tr("Where to write the CSV"));
             command.add_flag("--codes", v.codes,
                              tr("The one-time codes, one otpauth:// link a line"));
             // FILE has to be declared before this, because excludes looks the other option up by
             // name and throws when it does not exist yet.
             command
                 .add_option("--qr", v.qrFolder,
                             tr("Write each one-time code as a QR image (PNG) into this folder, "
                                "for a phone"))
                 ->excludes("FILE");
         },
         [&v](Context& c) {
             Engine& engine = c.unlocked().engine();
             // The folder form is tested first and returns, so with --qr the text export is not
             // made, whether or not --codes is given.
             if (v.qrFolder) {
                 writeCodeImages(engine, *v.qrFolder);
                 return;
             }
             std::string text = v.codes ? engine.exportCodes() : engine.exportCSV();
             if (v.file) {
                 writePrivateFile(*v.file, text);
             } else {
                 // Written without an added newline, so that redirected output equals what FILE
                 // would hold.
                 std::cout << text;
             }
         }},
        {"add",
         N_("Add an item and print its id. A login's password is asked without echo unless "
            "--generate; a one-time code is asked as its otpauth://totp link"),
         [&v](CLI::App& command) {
             // The default shown in the help is captured from v at declaration, so v should hold
             // its defaults by then. The check matters to newItem, which treats any type it does
             // not recognise as a note.
             command.add_option("--type", v.add.type, tr("login, note or totp"))
                 ->check(CLI::IsMember({"login", "note", "totp"}))
                 ->capture_default_str();
             command.add_option("--title", v.add.title, tr("Name of the login or note"));
             command.add_option("--user", v.add.user, tr("User name of the login"));
             command.add_option("--url", v.add.url,
                                tr("Site address of the login or the one-time code"));
             command.add_option("--notes", v.add.notes, tr("Free text"));
             command
                 .add_option("--generate", v.add.generate,
                             tr("Give the login a new random password of this length"))
                 ->type_name("LENGTH");
         },
         [&v](Context& c) {
             // The vault is unlocked before newItem asks its own question, so the master password
             // prompt comes first. Only the id goes to stdout, where a script can pick it up.
             Session& session = c.unlocked();
             std::cout << session.engine().save(newItem(v.add, c.passwords())) << "\n";
         }},
        {"import",
         N_("Import items from files, recognised by their content: CSV, the JSON exports of "
            "password managers and authenticator apps, KeePass 2 XML, lists of otpauth:// or "
            "otpauth-migration:// links, and QR images of them (give every image of a batch)"),
         [&v](CLI::App& command) {
             command.add_option("FILE", v.importFiles, tr("The files to import"))->required();
             command.add_flag("--dry-run", v.dryRun, tr("Only say what the files hold"));
         },
         [&v](Context& c) { importFiles(c, v.importFiles, v.dryRun); }},
        {"backup",
         N_("Write every item into FILE (readable by you only), sealed under a backup password "
            "(asks for the master password, then the backup password)"),
         [&v](CLI::App& command) {
             command.add_option("FILE", v.backupFile, tr("Where to write the backup"))->required();
         },
         [&v](Context& c) { backup(c, v.backupFile); }},
        {"restore",
         N_("Merge the items of a backup into the vault: an item keeps its later change (asks "
            "for the master password, then the backup password)"),
         [&v](CLI::App& command) {
             command.add_option("FILE", v.backupFile, tr("The backup to restore"))->required();
         },
         [&v](Context& c) { restore(c, v.backupFile); }},
        {"passwd",
         N_("Change the master password"),
         {},
         [](Context& c) {
             // Uses the plain session: the current password is asked for here and handed to
             // changePassword, so unlocking first would ask for it twice.
             Session& session = c.session();
             SecretText old = c.passwords().ask(tr("Current master password: "));
             SecretText fresh = c.passwords().askNew(tr("New master password: "));
             session.wait([&](Engine::Done done) {
                 session.engine().changePassword(old.text(), fresh.text(), std::move(done));
             });
         }},
        {"held",
         N_("Print how many changes wait for the old master password (kept aside when the "
            "password was changed on another device before they were synchronised)"),
         {},
         [](Context& c) { std::cout << c.session().engine().heldCount() << "\n"; }},
        {"recover",
         N_("Seal the changes that wait for the old master password under the current one, so "
            "they synchronise (asks for the current, then the old password)"),
         {},
         recover},
        {"rm", N_("Delete an item"), itemName,
         [&v](Context& c) {
             // The name is resolved to an id first, and the deletion goes by that id.
             Session& session = c.unlocked();
             session.engine().deleteItem(textField(session.find(v.name), format::item::idKey));
         }},
        {"health",
         N_("Check the logins' passwords: weak, reused, similar, like the master password, not "
            "changed for a year, breached. One row per login at risk (id, title, user, reasons, "
            "details); exit status 5 when any is found"),
         [&v, jsonFlag](CLI::App& command) {
             command
                 .add_option("--breached", v.health.breached,
                             tr("A downloaded list of breached-password SHA-1 hashes: one file of "
                                "sorted HASH:COUNT lines, or a folder of 5-hex-digit range files"))
                 ->type_name("PATH");
             jsonFlag(command);
         },
         [&v](Context& c) {
             // The flag is parsed into the shared json value, so it is copied at run time; when
             // the options are declared it has not been parsed yet.
             v.health.json = v.json;
             runHealth(c.unlocked(), v.health);
         }},
        {"gen", N_("Print a random password (no vault needed)"),
         [&v](CLI::App& command) {
             command.add_option("-l,--length", v.gen.length, tr("Length, 4 to 128"))
                 ->capture_default_str();
             command.add_flag("--no-lower", v.gen.noLower, tr("No small letters"));
             command.add_flag("--no-upper", v.gen.noUpper, tr("No capital letters"));
             command.add_flag("--no-digits", v.gen.noDigits, tr("No digits"));
             command.add_flag("--no-symbols", v.gen.noSymbols, tr("No symbols"));
             // Bound straight to the generator's option, being the one flag here that allows
             // something and needs no inverting.
             command.add_flag("--ambiguous", v.gen.options.ambiguous,
                              tr("Allow look-alike characters (O 0 o I l 1 | ` ' \")"));
         },
         [&v](Context&) { generate(v.gen); }},
        {"sync",
         N_("Synchronise with the hub now (no password needed)"),
         {},
         [](Context& c) { sync(c.session()); }},
        {"login", N_("Sign in to the hub (asks for the account password), then synchronise"),
         [&v](CLI::App& command) {
             command.add_option("LOGIN", v.signIn.login, tr("The account's login (e-mail)"));
             command.add_option("--invite", v.signIn.invite,
                                tr("Create the account with this invitation key"));
             command.add_option("--code", v.signIn.code,
                                tr("Sign in with a one-time code from a signed-in device"));
             // LOGIN cannot simply be required, since --code works without it. The check runs as
             // part of the parse, so "login" alone is refused as a usage error before any session
             // is opened, while "login --code X" passes.
             command.callback([&v] {
                 if (v.signIn.login.empty() && !v.signIn.code) {
                     throw CLI::ValidationError("LOGIN",
                                                tr("a login is needed unless --code is given"));
                 }
             });
         },
         [&v](Context& c) { signIn(c, v.signIn); }},
        {"logout",
         N_("Sign out of the hub"),
         {},
         [](Context& c) { c.session().engine().signOut(); }},
        {"shell",
         N_("Unlock once, then run commands at a prompt with line editing and history; the vault "
            "locks after the auto-lock setting's idle time"),
         {},
         runShell},
        {"bridge",
         N_("Serve the page's commands as JSON lines on stdin/stdout: "
            "{\"id\":N,\"method\":...,\"args\":{...}} in, one {\"id\":N,\"value\":...} "
            "or {\"id\":N,\"error\":...} out per line, and {\"event\":\"state\",...} "
            "after every change. \"qr.image\" takes the image path in \"file\"."),
         [&v](CLI::App& command) {
             command.add_flag("--changes", v.changes,
                              tr("After a change send {\"event\":\"items\",...} with only the "
                                 "changed and removed items and a revision, as the desktop page "
                                 "gets them, instead of the whole state"));
         },
         [&v](Context& c) {
             // Starts on a session that may still be locked. Any result other than zero becomes a
             // CliError, so the command does not end as a success.
             if (runLineBridge(c.session().app(), STDIN_FILENO, stdout, v.changes) != 0) {
                 throw CliError(tr("output closed"));
             }
         }},
    };
}

// One object per process, made on first use. The options are bound to its fields, so it is only
// ever assigned to and never replaced by another object.
Values& values() {
    static Values values;
    return values;
}

}  // namespace

// A non-empty --support overrides an inherited VAULT_SUPPORT; an empty one leaves the variable as
// the process received it.
std::map<std::string, std::string> GlobalOptions::environment() const {
    auto env = LinuxEngine::processEnvironment();
    if (!support.empty()) {
        env["VAULT_SUPPORT"] = support;
    }
    return env;
}

// Only a reference to the options is kept, and it is read when the session or password source is
// first needed, so the options must outlive the context.
Context::Context(const GlobalOptions& options) : options_(options) {}

// Defined here because the header only forward-declares Session and PasswordSource, and unique_ptr
// needs the complete types to delete them.
Context::~Context() = default;

// Opens the session on the first call and returns the same one afterwards. If the constructor
// throws, session_ stays empty and a later call tries again.
Session& Context::session() {
    if (!session_) {
        session_ = std::make_unique<Session>(options_.environment());
    }
    return *session_;
}

// One source serves all prompts of the context, so successive questions in a command go to the
// same object.
PasswordSource& Context::passwords() {
    if (!passwords_) {
        passwords_ = std::make_unique<PasswordSource>(options_.passwordFd);
    }
    return *passwords_;
}

// Checks the lock on every call, not just the first, because a long-lived context such as the
// shell's can find the vault locked again between commands. Returns the same session as session().
Session& Context::unlocked() {
    Session& opened = session();
    if (opened.engine().locked()) {
        // The locked notice is only for a vault that had been opened before; on the first unlock
        // the password prompt explains itself.
        if (unlockedBefore_) {
            std::cerr << messageWords(Message::vaultLocked) << "\n";
        }
        opened.unlock(passwords());
        // Set only after unlock returns, so an attempt that throws does not count as an earlier
        // unlock.
        unlockedBefore_ = true;
    }
    return opened;
}

// Built once, on the first call. The values are made before the table that refers to them, so at
// process exit they are also destroyed after it.
std::span<const Subcommand> subcommands() {
    static const std::vector<Subcommand> table = makeTable(values());
    return table;
}

// Assigns in place, so the addresses bound by the table stay valid. Without it, "gen -l 32" in the
// shell would leave 32 for the next plain "gen" instead of 20, and --reveal would stay on for a
// later show.
void resetSubcommandValues() {
    values() = Values{};
}
