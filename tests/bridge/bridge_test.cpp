/*
 * Tests the bridge from the page's side: JSON messages go in, answers come back through a
 * callback, and the pushes made on each engine change are kept as text. The fixture joins a real
 * engine to an in-memory keychain and clipboard, a temporary folder, stub dialogs and a queue
 * whose clock the tests move by hand. A message gets a slot when sent, and waiting on that slot
 * runs the queue until its answer arrives; the helpers that check for success or failure are built
 * on that. Each test gets a fresh fixture, so no vault or push carries over.
 */
#include "bridge/bridge.h"

#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/worker.h"
#include "format/messages.h"
#include "platform/clipboard.h"
#include "platform/keychain.h"
#include "platform/manual_queue.h"
#include "platform/qr_reader.h"
#include "support/page_items.h"
#include "support/temp_folder.h"
#include "vault/held_entries.h"
#include "vault/vault.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string masterPassword = "correct horse";

class BridgeTest : public testing::Test {
  protected:
    BridgeTest() {
        // The folders lie inside the temporary one. The support folder is passed through the
        // environment, and the test of held changes puts its file there directly.
        engine = std::make_unique<Engine>(EngineServices{
            .queue = queue,
            .keychain = keychain,
            .clipboard = clipboard,
            .qrReader = qrReader,
            .worker = worker,
            .watchSystem = {},
            .environment = {{"VAULT_SUPPORT", (dir.path() / "support").string()}},
            .dataHome = dir.path() / "data",
            .configHome = dir.path() / "config",
            .resources = dir.path() / "resources",
            .deviceName = "test",
        });
        // The hooks take the place of the native dialogs and answer at once, inside the call, with
        // what chooserAnswer holds at that moment. A test therefore sets it before it sends the
        // message.
        bridge = std::make_unique<Bridge>(
            *engine, queue,
            BridgeHooks{.chooseImage =
                            [this](const json&, BridgeHooks::ImageChosen chosen) {
                                // Thrown before chosen is called, so the failure reaches the
                                // bridge as an exception out of the hook and not as a cancelled
                                // dialog.
                                if (chooserFails) {
                                    std::rethrow_exception(chooserFails);
                                }
                                chosen(chooserAnswer);
                            },
                        .setTheme = [this](bool dark) { themes.push_back(dark); },
                        .chooseFile =
                            [this](BridgeHooks::FileRole role, const std::string& suggested,
                                   const json&, BridgeHooks::ImageChosen chosen) {
                                // Noted before the answer, so a cancelled dialog counts in
                                // fileRoles too.
                                fileRoles.emplace_back(role, suggested);
                                chosen(chooserAnswer);
                            }});
        // Set after the bridge is made, because the callback uses it.
        engine->changed = [this] { pushes.push_back(bridge->changePush()); };
    }

    // Sends a message and returns its slot; fails the test on a second answer.
    size_t send(const json& message) {
        // The slot must exist before receive runs, since a bad message is answered inside that
        // call. The callback keeps the index and not a reference: a later send may grow the vector
        // and move its elements.
        size_t slot = answers.size();
        answers.emplace_back();
        bridge->receive(message, [this, slot](Answer answer) {
            if (answers[slot]) {
                ADD_FAILURE() << "second answer to message " << slot;
            }
            answers[slot] = std::move(answer);
        });
        return slot;
    }

    Answer await(size_t slot) {
        EXPECT_TRUE(queue.runUntil([&] { return answers[slot].has_value(); }));
        // Runs what is still due after the answer, so that a test does not go on with tasks left
        // pending. A slot still empty becomes a failed answer, which the callers can report like
        // any other.
        queue.runPending();
        return answers[slot].value_or(Answer{false, nullptr, "no answer", {}});
    }

    // Args are put in every message sent this way, if only as an empty object. A test of a message
    // without args has to use send itself.
    Answer call(const std::string& method, json args = json::object()) {
        return await(send({{"method", method}, {"args", std::move(args)}}));
    }

    // The value of a successful answer; fails the test on a failure.
    json value(const std::string& method, json args = json::object()) {
        Answer answer = call(method, std::move(args));
        EXPECT_TRUE(answer.ok) << method << ": " << answer.error;
        // Parses the text form of the answer, not its json member, so the checks see what
        // serialising makes of it. An answer without a result parses to null and compares equal to
        // nullptr.
        return json::parse(answer.valueText().joined());
    }

    std::string error(const std::string& method, json args = json::object()) {
        Answer answer = call(method, std::move(args));
        EXPECT_FALSE(answer.ok) << method << " succeeded";
        // A failed answer must not carry a value beside its error.
        EXPECT_TRUE(answer.value.is_null());
        return answer.error;
    }

    // A vault just created is also unlocked, so tests save items right after this without a
    // vault.unlock.
    void createVault() {
        EXPECT_EQ(value("vault.create", {{"password", masterPassword}}), nullptr);
    }

    // Members are destroyed in reverse order, so the bridge goes before the engine it was built
    // on, and the engine before the queue, worker and folder it was given.
    TempFolder dir;
    platform::ManualQueue queue;
    platform::MemoryKeychain keychain;
    platform::MemoryClipboard clipboard;
    platform::QrReader qrReader;
    ThreadWorker worker;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Bridge> bridge;

    // Empty means that the person cancelled the dialog.
    std::optional<std::filesystem::path> chooserAnswer;
    std::exception_ptr chooserFails;  // thrown by the file chooser when set
    std::vector<bool> themes;
    std::vector<std::pair<BridgeHooks::FileRole, std::string>> fileRoles;
    // Each is the JSON text of a pair: the event's name, then its content.
    std::vector<std::string> pushes;
    // Indexed by slot, and empty until the message is answered.
    std::vector<std::optional<Answer>> answers;
};

// The items a push brings: all of them, or those that changed.
json pushedItems(const std::string& event) {
    json pair = json::parse(event);
    // For a change, the ids it removes are not part of the result.
    return pair[0] == "state" ? pair[1]["items"] : pair[1]["changed"];
}

// The state the page holds after taking the pushes as it does: a change
// must follow the revision before it.
json followed(const std::vector<std::string>& pushes) {
    // Null until a whole state arrives, so the first push has to be one; a change before it would
    // find no revision to follow.
    json page;
    for (const std::string& event : pushes) {
        json pair = json::parse(event);
        if (pair[0] == "state") {
            page = pair[1];
            continue;
        }
        json change = pair[1];
        EXPECT_EQ(change["rev"], page["rev"].get<uint64_t>() + 1);
        // A change brings the other fields whole and only the items as a difference. The old items
        // are therefore brought up to date first and put into the change in place of its two
        // difference lists; then it can replace the page entirely.
        json items = page["items"];
        applyItemsChange(items, change["changed"], change["removed"]);
        change.erase("changed");
        change.erase("removed");
        change["items"] = std::move(items);
        page = std::move(change);
    }
    return page;
}

TEST_F(BridgeTest, MessagesWithoutATextMethodAreBadAtOnce) {
    // Covers messages that are no object, objects without a method, methods that are not text, and
    // a method that stands only inside args, which does not count.
    for (const json& message : {json("state"), json(5), json::array({"state"}), json(nullptr),
                                json::object(), json({{"method", 5}}), json({{"method", nullptr}}),
                                json({{"args", {{"method", "state"}}}})}) {
        // send does not run the queue, so an answer found here was given inside receive.
        size_t slot = send(message);
        ASSERT_TRUE(answers[slot]) << message.dump();  // before any task ran
        EXPECT_FALSE(answers[slot]->ok);
        EXPECT_EQ(answers[slot]->error, messageText(Message::badMessage));
    }
}

TEST_F(BridgeTest, CommandsRunInTheirOwnMainQueueTask) {
    size_t slot = send({{"method", "state"}});
    // A well-formed command, even one that only reads, must not be answered inside receive; the
    // answer comes once the queue runs.
    EXPECT_FALSE(answers[slot]);
    queue.runPending();
    ASSERT_TRUE(answers[slot]);
    EXPECT_TRUE(answers[slot]->ok);
}

TEST_F(BridgeTest, MethodNamesMatchExactly) {
    // Neither case nor a trailing space is forgiven, and an empty name is text, so it counts as
    // unknown and not as a bad message.
    for (const char* method : {"State", "STATE", "vault.Lock", "", "state ", "nothing"}) {
        EXPECT_EQ(error(method), messageText(Message::unknownMethod)) << method;
    }
}

TEST_F(BridgeTest, StateAnswersTheSnapshot) {
    json state = value("state");
    // With no vault made yet the state still reports locked, so locked alone does not tell that a
    // vault exists.
    EXPECT_EQ(state["hasVault"], false);
    EXPECT_EQ(state["locked"], true);
    EXPECT_EQ(state["items"], json::array());
    EXPECT_EQ(state["settings"]["autolock"], 5);
}

TEST_F(BridgeTest, CommandsWithoutResultAnswerNull) {
    // No vault exists here and the args are empty, so copy has no text and item.delete no id. Such
    // calls must still succeed and answer null.
    for (const char* method : {"vault.lock", "touch", "copy", "set", "sync.now", "account.signout",
                               "vault.wipe", "theme", "item.delete"}) {
        Answer answer = call(method);
        EXPECT_TRUE(answer.ok) << method << ": " << answer.error;
        EXPECT_TRUE(answer.value.is_null()) << method;
    }
}

// A length of the wrong kind falls back to 20: 2.5 and "40" both do, while 30.0 is whole and
// counts as 30, and 1000 is cut to 128. A switch turns off only by a real false, so "no" leaves
// the lower-case letters in.
TEST_F(BridgeTest, GenReadsItsSwitchesLeniently) {
    // An empty allowed means that the characters are not checked, only the length.
    struct Case {
        json message;
        size_t length;
        std::string allowed;
    } cases[] = {
        {{{"method", "gen"}}, 20, ""},
        {{{"method", "gen"}, {"args", 5}}, 20, ""},
        {{{"method", "gen"}, {"args", {{"length", 2.5}}}}, 20, ""},
        {{{"method", "gen"}, {"args", {{"length", "40"}}}}, 20, ""},
        {{{"method", "gen"}, {"args", {{"length", 30.0}}}}, 30, ""},
        {{{"method", "gen"}, {"args", {{"length", 1000}}}}, 128, ""},
        {{{"method", "gen"},
          {"args", {{"length", 64}, {"lower", false}, {"upper", false}, {"symbols", false}}}},
         64,
         "23456789"},
        {{{"method", "gen"},
          {"args",
           {{"length", 64},
            {"lower", "no"},
            {"upper", false},
            {"digits", false},
            {"symbols", false}}}},
         64,
         "abcdefghijkmnpqrstuvwxyz"},
    };
    for (const auto& c : cases) {
        // Sent by hand because the first case has no args and the second has a number for them,
        // forms that must reach the bridge unchanged.
        Answer answer = await(send(c.message));
        ASSERT_TRUE(answer.ok) << c.message.dump();
        std::string text = answer.value.get<std::string>();
        EXPECT_EQ(text.size(), c.length) << c.message.dump();
        if (!c.allowed.empty()) {
            // At 64 characters, a set that should be off would almost surely show. The allowed
            // sets leave out 0, 1, l and o.
            EXPECT_EQ(text.find_first_not_of(c.allowed), std::string::npos) << text;
        }
    }
}

TEST_F(BridgeTest, SetNeedsATextKeyAndAValue) {
    for (const json& args : {json::object(), json({{"key", "autolock"}}),
                             json({{"key", 5}, {"value", 1}}), json({{"value", 1}})}) {
        // An incomplete set is ignored without an error, so the unchanged setting and the absence
        // of pushes are what prove that nothing happened.
        EXPECT_EQ(value("set", args), nullptr) << args.dump();
    }
    EXPECT_EQ(value("state")["settings"]["autolock"], 5);
    // Longer than the 50 ms between pushes, so a delayed one would have come by now.
    queue.advance(100ms);
    EXPECT_TRUE(pushes.empty());

    EXPECT_EQ(value("set", {{"key", "autolock"}, {"value", 0}}), nullptr);
    // A null value counts as given, unlike a missing one: this call has to bring the second push.
    EXPECT_EQ(value("set", {{"key", "theme"}, {"value", nullptr}}), nullptr);
    EXPECT_EQ(value("state")["settings"]["autolock"], 0);
    queue.advance(100ms);
    EXPECT_EQ(pushes.size(), 2u);  // the first change at once, the second 50 ms later
}

TEST_F(BridgeTest, ThemeDefaultsToDark) {
    for (const json& args :
         {json(nullptr), json({{"dark", "no"}}), json({{"dark", true}}), json({{"dark", false}})}) {
        // Built by hand so that the first message has no args at all. Only a real false selects
        // the light theme; "no" and missing args both give dark.
        json message = {{"method", "theme"}};
        if (!args.is_null()) {
            message["args"] = args;
        }
        EXPECT_TRUE(await(send(message)).value.is_null());
    }
    EXPECT_EQ(themes, (std::vector<bool>{true, true, true, false}));
}

TEST_F(BridgeTest, CopyIsSensitiveUnlessToldOtherwise) {
    EXPECT_EQ(value("copy", {{"text", "secret"}}), nullptr);
    EXPECT_EQ(clipboard.text(), "secret");
    // Without the sensitive flag the text must be gone after 30 seconds. The plain text below
    // stays for twice as long, which shows that it is not merely cleared later.
    queue.advance(30s);
    EXPECT_FALSE(clipboard.text());

    EXPECT_EQ(value("copy", {{"text", "plain"}, {"sensitive", false}}), nullptr);
    queue.advance(60s);
    EXPECT_EQ(clipboard.text(), "plain");
}

TEST_F(BridgeTest, TotpParse) {
    // The link has outer white space, an encoded space inside the secret and lower-case letters.
    // The space is dropped and the letters raised, so jbsw%20y3dp becomes JBSWY3DP.
    json parsed = value("totp.parse", {{"uri", " otpauth://totp/Acme:bob?secret=jbsw%20y3dp\n"}});
    EXPECT_EQ(parsed["issuer"], "Acme");
    EXPECT_EQ(parsed["account"], "bob");
    EXPECT_EQ(parsed["secret"], "JBSWY3DP");
    // A missing link, a counter-based one and a number in place of text all get the same error.
    for (const json& args : {json::object(), json({{"uri", "otpauth://hotp/x?secret=JBSWY3DP"}}),
                             json({{"uri", 42}})}) {
        EXPECT_EQ(error("totp.parse", args), messageText(Message::notTotpLink)) << args.dump();
    }
}

// A fault below the bridge answers with the catalogue's words, never a library's own.
TEST_F(BridgeTest, AnUnexpectedFailureAnswersWithTheCatalogueWords) {
    // The second failure is a thrown int, which a handler for std::exception alone would let
    // through.
    for (auto failure : {std::make_exception_ptr(std::runtime_error("engine gone")),
                         std::make_exception_ptr(42)}) {
        chooserFails = failure;
        EXPECT_EQ(error("qr.image"), messageText(Message::unexpected));
    }
    // A VaultError made with its own text keeps it: these words must reach the page as they are.
    chooserFails = std::make_exception_ptr(VaultError(Message::hubSaid, "Диск полон"));
    EXPECT_EQ(error("qr.image"), "Диск полон");
}

TEST_F(BridgeTest, QrImageFromTheChosenFile) {
    chooserAnswer = std::nullopt;
    // A cancelled dialog is a success with a null value, not an error.
    EXPECT_EQ(value("qr.image"), nullptr);

    chooserAnswer = dir.path() / "missing.png";
    // A file that cannot be found gives the same answer as an image without a code.
    EXPECT_EQ(error("qr.image"), messageText(Message::noQrCode));

    std::string link = "otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV";
    auto png = dir.path() / "code.png";
    // The code image comes from a command-line tool. Where it fails or is absent the rest is
    // skipped, but the checks above have already run. The quotes keep the shell from treating the
    // question mark in the link as a pattern.
    if (std::system(("qrencode -s 4 -o " + png.string() + " '" + link + "'").c_str()) != 0) {
        GTEST_SKIP() << "qrencode is not installed";
    }
    chooserAnswer = png;
    EXPECT_EQ(value("qr.image"), link);
}

TEST_F(BridgeTest, SignInWithoutAHubFails) {
    for (const char* method : {"account.login", "account.register", "account.code"}) {
        // All three get the same full set of fields, so a missing field cannot be the cause of the
        // failure.
        EXPECT_EQ(error(method, {{"login", "a@b.c"}, {"password", "x"}, {"code", "1"}}),
                  messageText(Message::hubNotConfigured))
            << method;
    }
}

TEST_F(BridgeTest, FaviconOfABadDomainIsNull) {
    for (const json& args :
         {json::object(), json({{"domain", "not a domain"}}), json({{"domain", "localhost"}})}) {
        // A missing domain, one with spaces and a name without a dot are answered with null and
        // not with an error.
        EXPECT_EQ(value("favicon.get", args), nullptr) << args.dump();
    }
}

TEST_F(BridgeTest, LockedVaultRefusesItems) {
    // No vault is made in this test. Commands that need a password say that there is no vault,
    // while saving an item reports a locked one. Reading codes or the CSV succeeds with an empty
    // result, which for CSV is the header row alone.
    EXPECT_EQ(error("vault.unlock", {{"password", masterPassword}}), messageText(Message::noVault));
    EXPECT_EQ(error("vault.change", {{"old", masterPassword}, {"new", "new password"}}),
              messageText(Message::noVault));
    EXPECT_EQ(error("item.save", {{"item", {{"t", "login"}}}}), messageText(Message::vaultLocked));
    EXPECT_EQ(value("totp.codes"), json::array());
    EXPECT_EQ(value("csv.export"), "name,url,username,password,note\n");
}

TEST_F(BridgeTest, ItemsCodesAndCsv) {
    EXPECT_EQ(error("vault.create", {{"password", "short"}}),
              messageText(Message::masterPasswordTooShort));
    // Succeeds only if the refused attempt above left no vault behind; a second creation is then
    // refused even with the same password.
    createVault();
    EXPECT_EQ(error("vault.create", {{"password", masterPassword}}),
              messageText(Message::vaultExists));

    EXPECT_EQ(error("item.save"), messageText(Message::unknownItemType));
    json id =
        value("item.save",
              {{"item", {{"t", "login"}, {"title", "Quote \" and \\ and\nbreak"}, {"pass", "p"}}}});
    ASSERT_TRUE(id.is_string());
    EXPECT_EQ(id.get<std::string>().size(), 24u);
    value("item.save", {{"item", {{"t", "totp"}, {"secret", "JBFHX9CSUMMI2IFV"}}}});

    json codes = value("totp.codes");
    // Only the totp item has a code; the login saved before it adds none.
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0]["code"].get<std::string>().size(), 6u);

    // Answers with the number of rows imported. The header names its columns, so a file may leave
    // out those it has no use for, but one without passwords is refused below.
    EXPECT_EQ(value("csv.import", {{"text", "name,password\nSite,pw1\nOther,pw2\n"}}), 2);
    EXPECT_EQ(error("csv.import", {{"text", "name\nSite\n"}}).empty(), false);
    std::string csv = value("csv.export");
    // The columns are name, url, username, password and note, so a row imported with two of them
    // has three empty fields.
    EXPECT_NE(csv.find("\"Site\",\"\",\"\",\"pw1\",\"\"\n"), std::string::npos) << csv;

    EXPECT_EQ(value("item.delete", {{"id", id}}), nullptr);
    // One login, one code and two imported rows make four items, and the deletion leaves three.
    EXPECT_EQ(engine->snapshot()["items"].size(), 3u);

    // The first pushes are whole (the vault made and unlocked), the next one a
    // change; the page that follows them holds the state.
    queue.advance(100ms);
    value("item.save", {{"item", {{"t", "note"}, {"title", "last"}}}});
    queue.advance(100ms);
    EXPECT_EQ(json::parse(pushes.front())[0], "state");
    EXPECT_EQ(json::parse(pushes.back())[0], "items");
    json page = followed(pushes);
    json state = value("state");
    // The answered state is numbered one past the last push, though its content is the same. The
    // revisions are checked against each other here and then taken out, so that the rest can be
    // compared whole.
    EXPECT_EQ(state["rev"], page["rev"].get<uint64_t>() + 1);
    page.erase("rev");
    state.erase("rev");
    EXPECT_EQ(page, state);
}

// Changes a relock held aside under the old master password come back under
// the current one.
TEST_F(BridgeTest, HeldChangesAreCountedAndRecoveredWithTheOldPassword) {
    Vault old(dir.path() / "elsewhere" / "vault.json");
    // The vault must be created before its header is read below, as the header is dereferenced
    // without a check. This vault lies outside the engine's folders, so the engine meets only the
    // held copy of its entries.
    old.create("old password");
    const std::string id = old.save({{"t", "note"}, {"title", "Held"}});
    HeldEntries(dir.path() / "support" / "vault.json").hold(*old.header(), old.stored().entries);

    // Counting and naming what is held needs neither a vault nor a password; recovering does need
    // an unlocked vault.
    EXPECT_EQ(value("vault.held"), 1);
    EXPECT_EQ(value("vault.heldItems"), json({id}));  // named by the page from its items
    EXPECT_EQ(error("vault.recover", {{"password", "old password"}}),
              messageText(Message::vaultLocked));
    createVault();
    // Held changes open only with the password they were written under, so the current master
    // password is wrong here. The failed try must leave them held.
    EXPECT_EQ(error("vault.recover", {{"password", masterPassword}}),
              messageText(Message::wrongMasterPassword));
    EXPECT_EQ(value("vault.held"), 1);
    EXPECT_EQ(value("vault.recover", {{"password", "old password"}}),
              json({{"restored", 1}, {"superseded", 0}}));
    EXPECT_EQ(value("vault.held"), 0);
    EXPECT_EQ(value("vault.heldItems"), json::array());
    const json items = value("state")["items"];
    ASSERT_EQ(items.size(), 1u);
    // The entry keeps its id through the recovery, so it is the same item and not a copy.
    EXPECT_EQ(items[0]["id"], id);
    EXPECT_EQ(items[0]["title"], "Held");
    EXPECT_TRUE(engine->vault().stored().entries.at(0).dirty) << "a change, so it syncs";
    // A successful recovery uses up what was held, so the same password finds nothing the second
    // time.
    EXPECT_EQ(error("vault.recover", {{"password", "old password"}}),
              messageText(Message::nothingHeld));
}

TEST_F(BridgeTest, BackupRestoreAndImportThroughThePage) {
    createVault();
    const std::string id = value("item.save", {{"item", {{"t", "note"}, {"title", "Н"}}}});

    // Cancelled in the dialog: nothing written, a null answer.
    EXPECT_EQ(value("backup.save", {{"password", "backup password"}}), nullptr);
    chooserAnswer = dir.path() / "copies" / "today.json";
    EXPECT_EQ(error("backup.save", {{"password", "short"}}),
              messageText(Message::backupPasswordTooShort));
    EXPECT_EQ(value("backup.save", {{"password", "backup password"}}),
              json({{"file", "today.json"}, {"folder", (dir.path() / "copies").string()}}));
    // One dialog for each of the three saves: the one with the short password had also asked for a
    // place before it was refused.
    ASSERT_EQ(fileRoles.size(), 3u);
    EXPECT_EQ(fileRoles[0].first, BridgeHooks::FileRole::saveFile);
    EXPECT_TRUE(fileRoles[0].second.starts_with("vault-backup-")) << fileRoles[0].second;

    // chooserAnswer still names the backup just saved, so this picks that file. The file value of
    // the answer is handed back to backup.restore, and it still works after a try with a wrong
    // password.
    const json chosen = value("backup.choose");
    EXPECT_EQ(fileRoles.back().first, BridgeHooks::FileRole::openBackup);
    EXPECT_EQ(chosen["name"], "today.json");
    value("item.delete", {{"id", id}});
    EXPECT_EQ(error("backup.restore", {{"file", chosen["file"]}, {"password", "wrong password"}}),
              messageText(Message::backupWrongPassword));
    // The item was deleted after the backup was made. The later deletion stands, so the entry is
    // skipped and the vault has no items afterwards.
    EXPECT_EQ(value("backup.restore", {{"file", chosen["file"]}, {"password", "backup password"}}),
              json({{"added", 0}, {"updated", 0}, {"skipped", 1}}));

    // Text files as text, anything else as Base64: both say what they hold first.
    const json files = {{"files",
                         {{{"name", "a.csv"}, {"text", "name,password\nA,pw\n"}},
                          {{"name", "b.txt"},
                           {"data", "b3RwYXV0aDovL3RvdHAvWDp5P3NlY3JldD1KQlNXWTNEUEVIUEszUFhQ"}}}}};
    // Reading only counts what the files hold. The vault stays empty until import.run gets the
    // same files.
    json summary = value("import.read", files);
    EXPECT_EQ(summary["logins"], 1);
    EXPECT_EQ(summary["codes"], 1);
    EXPECT_EQ(summary["formats"], json({"csv", "otpauth"}));
    EXPECT_EQ(engine->items().size(), 0u);
    summary = value("import.run", files);
    EXPECT_EQ(summary["imported"], 2);
    EXPECT_EQ(engine->items().size(), 2u);
    // The export writes out the algorithm, digits and period.
    EXPECT_EQ(value("codes.export"),
              "otpauth://totp/X:y?secret=JBFHX9CSUMMI2IFV&issuer=X&algorithm=SHA1&digits=6"
              "&period=30\n");
    EXPECT_EQ(error("import.run", {{"files", {{{"text", "what is this"}}}}}),
              messageText(Message::unknownFormat));
    // The failed import added nothing to the two items already there.
    EXPECT_EQ(engine->items().size(), 2u);
}

// An export is written where the person chose, readable by them alone, and
// the answer names the file and its folder; a cancelled dialog writes nothing.
TEST_F(BridgeTest, ExportsAreSavedWhereChosen) {
    createVault();
    value("item.save", {{"item", {{"t", "login"}, {"title", "Почта"}, {"pass", "pw"}}}});
    EXPECT_EQ(value("export.save", {{"what", "logins"}}), nullptr);
    // Nothing in the test makes the out folder, so the export has to create it.
    chooserAnswer = dir.path() / "out" / "logins.csv";
    EXPECT_EQ(value("export.save", {{"what", "logins"}}),
              json({{"file", "logins.csv"}, {"folder", (dir.path() / "out").string()}}));
    EXPECT_EQ(fileRoles.back(),
              std::make_pair(BridgeHooks::FileRole::saveFile, std::string("vault-export.csv")));
    EXPECT_NE(readFile(*chooserAnswer).find("Почта"), std::string::npos);
    // The mask keeps only the permission bits proper; what is left must be read and write for the
    // owner, with nothing for group or others.
    EXPECT_EQ(std::filesystem::status(*chooserAnswer).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    chooserAnswer = dir.path() / "out" / "codes.txt";
    EXPECT_TRUE(value("export.save", {{"what", "codes"}}).is_object());
    EXPECT_EQ(fileRoles.back().second, "vault-codes.txt");
    // An unknown kind of export is a bad message, even with a file ready to be chosen.
    EXPECT_EQ(error("export.save", {{"what", "everything"}}), messageText(Message::badMessage));
    // A folder where the file should be cannot be written over.
    std::filesystem::create_directories(dir.path() / "out" / "taken");
    chooserAnswer = dir.path() / "out" / "taken";
    EXPECT_EQ(error("export.save", {{"what", "logins"}}), messageText(Message::fileUnwritable));
}

TEST_F(BridgeTest, PushCarriesAwkwardText) {
    createVault();
    // Holds characters that JSON must escape, a line separator that older JavaScript did not allow
    // raw in a string, and a character that takes two UTF-16 units.
    std::string title = "\"q\" \\ \n \u2028 \U0001F511";
    value("item.save", {{"item", {{"t", "note"}, {"title", title}}}});
    // Drops what was pushed so far, so that the single push still to come has to be the one with
    // the title.
    pushes.clear();
    queue.advance(100ms);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushedItems(pushes[0])[0]["title"], title);
}

TEST_F(BridgeTest, UnlockWaitsWhileOtherCommandsRun) {
    createVault();
    value("vault.lock");

    // The messages are sent without waiting between them, so all four are pending when the queue
    // first runs. The state is answered in that run and still says locked, while the right unlock
    // has yet to finish.
    size_t wrong = send({{"method", "vault.unlock"}, {"args", {{"password", "wrong password"}}}});
    size_t none = send({{"method", "vault.unlock"}});
    size_t right = send({{"method", "vault.unlock"}, {"args", {{"password", masterPassword}}}});
    size_t state = send({{"method", "state"}});
    queue.runPending();
    EXPECT_TRUE(answers[state]);
    EXPECT_FALSE(answers[right]);
    EXPECT_EQ(json::parse(answers[state]->valueText().joined())["locked"], true);

    queue.advance(7s);  // the clock the unlock's activity time must come from
    EXPECT_EQ(await(wrong).error, messageText(Message::wrongMasterPassword));
    // A missing password is treated as a wrong one. Neither failure may keep the right unlock
    // behind them from succeeding.
    EXPECT_EQ(await(none).error, messageText(Message::wrongMasterPassword));
    Answer unlocked = await(right);
    EXPECT_TRUE(unlocked.ok) << unlocked.error;
    EXPECT_TRUE(unlocked.value.is_null());
    // The time moved by 7 seconds after the unlock was sent, so a time taken at sending would
    // differ from the queue's present time.
    EXPECT_EQ(engine->lastActivity(), queue.now());
    EXPECT_EQ(value("state")["locked"], false);

    queue.advance(100ms);
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(json::parse(pushes.back())[0], "state");  // an unlock goes whole
    EXPECT_EQ(json::parse(pushes.back())[1]["locked"], false);
}

TEST_F(BridgeTest, PasswordChangesRunOneAtATime) {
    createVault();
    value("item.save", {{"item", {{"t", "note"}, {"title", "kept"}}}});

    // The page shows this one at the current password's field, by its code.
    Answer wrong = call("vault.change", {{"old", "wrong password"}, {"new", "new password"}});
    EXPECT_EQ(wrong.error, messageText(Message::wrongMasterPassword));
    EXPECT_EQ(wrong.code, Message::wrongMasterPassword);
    EXPECT_EQ(error("vault.change", {{"old", masterPassword}, {"new", "short"}}),
              messageText(Message::masterPasswordTooShort));

    // Sent together: the unlock with the new password must see the change done.
    size_t change = send(
        {{"method", "vault.change"}, {"args", {{"old", masterPassword}, {"new", "new password"}}}});
    size_t unlock = send({{"method", "vault.unlock"}, {"args", {{"password", "new password"}}}});
    EXPECT_TRUE(await(change).ok) << answers[change]->error;
    EXPECT_TRUE(await(unlock).ok) << answers[unlock]->error;
    // The item saved under the old password must still be readable after the change.
    EXPECT_EQ(value("state")["items"][0]["title"], "kept");
}

TEST_F(BridgeTest, WipeForgetsTheVault) {
    createVault();
    EXPECT_EQ(value("vault.wipe"), nullptr);
    json state = value("state");
    // The same two values as in a state asked for before any vault was made.
    EXPECT_EQ(state["hasVault"], false);
    EXPECT_EQ(state["locked"], true);
}

}  // namespace
