/*
 * Runs an engine on the harness's manual clock and checks settings, snapshots, publications, idle
 * locking, failed writes, the clipboard, QR images, icons and password operations. A test calls a
 * command, moves the queue, then compares the snapshot, the `changes` counter or the files on
 * disk. Changes go out through the queue, so a test has to advance or run it before it counts
 * them. Operations on the worker are awaited, which runs the queue but leaves the clock still. A
 * test that reopens the same folder destroys its engine first, because a living engine holds the
 * folder's lock.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine_harness.h"
#include "platform/settings_store.h"
#include "support/engine_test_access.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr const char* password = "correct horse";

// googletest builds a new fixture for each test, so each one gets its own folder, clock, keychain
// and change counter.
class EngineTest : public ::testing::Test, public EngineHarness {
  protected:
    // A new engine with a freshly created, unlocked vault.
    Engine& makeUnlocked() {
        make();
        engine->create(password);
        return *engine;
    }
    // Carries no id, so saving it twice makes two items.
    json login(const std::string& title) {
        return {{"t", "login"}, {"title", title}, {"user", "u"}, {"password", "p"}};
    }
};

TEST_F(EngineTest, FoldersSettingsAndServiceFollowTheTestSupportVariable) {
    make();
    EXPECT_EQ(engine->service(), "Vault.test");
    EXPECT_EQ(EngineTestAccess::supportFolder(*engine), support());
    engine->set("theme", "dark");
    EXPECT_TRUE(std::filesystem::exists(configHome() / "vault.test" / "settings.json"));
    engine->create(password);
    EXPECT_TRUE(std::filesystem::exists(support() / "vault.json"));

    // The environment is handed over when the next engine is built, so the variable has to be gone
    // before make().
    engine.reset();
    environment.erase("VAULT_SUPPORT");
    make();
    EXPECT_EQ(engine->service(), "Vault");
    EXPECT_EQ(EngineTestAccess::supportFolder(*engine), temp.path() / "data" / "Vault");
    // Neither the vault nor the dark theme carries over from the test folders: the theme is back
    // at its default.
    EXPECT_FALSE(engine->hasVault());
    EXPECT_EQ(engine->snapshot()["settings"]["theme"], "system");
    engine->set("theme", "light");
    EXPECT_TRUE(std::filesystem::exists(configHome() / "Vault" / "settings.json"));
}

TEST_F(EngineTest, FirstSnapshotHasEveryKeyWithItsDefault) {
    make();
    // Compares the whole object, so a key added to the snapshot fails here as much as a missing
    // one.
    EXPECT_EQ(engine->snapshot(), json::parse(R"({
        "platform": "linux", "hasVault": false, "locked": true, "email": null,
        "accountEmpty": false, "hub": null,
        "signedIn": false, "hubReady": false, "googleReady": false,
        "sync": {"state": "off", "error": "", "last": 0.0, "failed": 0.0},
        "settings": {"autolock": 5, "clear": 30, "accent": "#4f6bed", "theme": "system",
                     "icons": true, "lockonclose": true, "browser": true},
        "items": []})"));
}

TEST_F(EngineTest, SnapshotTextIsTheCompactSnapshotWithTheVaultsSharedItems) {
    makeUnlocked();
    // The quote has to be escaped in JSON. U+2028 does not, and dump() writes it as plain UTF-8,
    // so text that escaped it would differ from the dump below.
    engine->save(login("Quote \" and \u2028"));
    engine->set("accent", "#123456");
    // The same checks run on the open vault and then on the locked one, where the list shrinks
    // from one item to none and the settings stay.
    for (bool locked : {false, true}) {
        if (locked) {
            engine->lock();
        }
        std::string text = EngineTestAccess::snapshotText(*engine).joined();
        json parsed = json::parse(text);
        EXPECT_EQ(parsed.dump(), text);  // compact, keys in order
        EXPECT_EQ(parsed["items"], json::parse(*EngineTestAccess::vault(*engine).listText()));
        EXPECT_EQ(parsed["items"].size(), locked ? 0u : 1u);
        EXPECT_EQ(parsed["settings"]["accent"], "#123456");
        EXPECT_EQ(parsed, engine->snapshot());
    }
}

// What the page is sent: whole states and changes, counted in revisions,
// around the same snapshot.
TEST_F(EngineTest, PublicationsCountRevisionsAroundTheSnapshot) {
    makeUnlocked();
    // Sends the whole state as revision 1, the base that the next publication is a change to.
    json first = json::parse(engine->publishState().joined());
    EXPECT_EQ(first["rev"], 1);
    first.erase("rev");
    EXPECT_EQ(first, engine->snapshot());

    auto id = engine->save(login("mail"));
    engine->set("accent", "#123456");
    // The save and the new accent go out as one publication, so the revision moves from 1 to 2
    // only. The item is in `changed`, the accent among the other fields.
    auto change = engine->publish();
    EXPECT_EQ(change.event, "items");
    json value = json::parse(change.value.joined());
    EXPECT_EQ(value["rev"], 2);
    ASSERT_EQ(value["changed"].size(), 1u);
    EXPECT_EQ(value["changed"][0]["id"], id);
    EXPECT_EQ(value["removed"], json::array());
    // A change carries each snapshot key except `items`, plus three of its own. With those taken
    // off both sides the rest must be equal.
    json expected = engine->snapshot();
    expected.erase("items");
    for (const char* key : {"rev", "changed", "removed"}) {
        value.erase(key);
    }
    EXPECT_EQ(value, expected);

    // Locking is sent as a whole state with an empty list, not as a list of removed items, and it
    // goes on with the same count of revisions.
    engine->lock();
    auto locked = engine->publish();
    EXPECT_EQ(locked.event, "state");
    json whole = json::parse(locked.value.joined());
    EXPECT_EQ(whole["rev"], 3);
    EXPECT_EQ(whole["items"], json::array());
}

TEST_F(EngineTest, SetStoresByKeyAndReplacesWrongTypes) {
    make();
    // These start away from their defaults, so a wrong type that fell back can be told from one
    // that was ignored: theme is "dark" here, and the value 7 must show "system", not "dark".
    engine->set("theme", "dark");
    engine->set("accent", "#000000");
    engine->set("icons", false);
    struct Case {
        const char* key;
        json value;
        json shown;
    } cases[] = {
        {"autolock", 0, 0},
        {"autolock", -2, -2},
        {"autolock", "10", 5},
        {"clear", 2.5, 5},
        {"clear", 45, 45},
        {"theme", 7, "system"},
        {"accent", nullptr, "#4f6bed"},
        {"accent", "#123456", "#123456"},
        {"icons", "yes", true},
        {"icons", false, false},
        {"lockonclose", "no", true},
        {"lockonclose", false, false},
        {"browser", "off", true},
        {"browser", false, false},
    };
    // The cases run in order on one engine and build on each other: autolock holds -2 when "10"
    // arrives, and shows 5 afterwards. The three sets above have not been published yet, so they
    // go out with the first case's single change.
    for (const auto& c : cases) {
        int before = changes;
        engine->set(c.key, c.value);
        // Lets the 50 ms window run out, so that the next case's change is not merged with this
        // one.
        queue.advance(50ms);
        EXPECT_EQ(engine->snapshot()["settings"][c.key], c.shown) << c.key << " " << c.value;
        EXPECT_EQ(changes, before + 1) << c.key;
    }
    // Settings outlive the engine; a removed key is not written back.
    engine.reset();
    make();
    EXPECT_EQ(engine->snapshot()["settings"]["icons"], false);
    EXPECT_FALSE(engine->settings().store().contains("theme"));
}

TEST_F(EngineTest, SetIgnoresUnknownKeysWithoutAnyChange) {
    make();
    // Keys are matched with their case, and being a snapshot key, as `email` is, does not make a
    // name a setting.
    engine->set("Theme", "dark");
    engine->set("email", "x@example.org");
    // The page cannot pair a browser by writing the list.
    engine->set("browsers", json::array({{{"id", "b1"}, {"name", "Evil"}, {"added", 1}}}));
    // Well past the 50 ms window, so a change still waiting would have been counted.
    queue.advance(1s);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(engine->settings().store().contains("Theme"));
    EXPECT_FALSE(engine->settings().store().contains("email"));
    EXPECT_EQ(engine->settings().pairedBrowsers(), nullptr);
}

// The pairings' list is written through the engine, which tells the page.
TEST_F(EngineTest, PairedBrowsersAreStoredAndNotified) {
    make();
    const json list = json::array({{{"id", "b1"}, {"name", "Chromium"}, {"added", 1}}});
    engine->setPairedBrowsers(list);
    queue.advance(50ms);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(engine->settings().pairedBrowsers(), list);
    // The list is kept with the settings, but the page's snapshot leaves it out.
    EXPECT_FALSE(engine->snapshot()["settings"].contains("browsers"));
    engine.reset();
    make();
    EXPECT_EQ(engine->settings().pairedBrowsers(), list);
}

// The first change in a while reaches the page at once; the ones that follow
// it closely make one change 50 ms after it.
TEST_F(EngineTest, TheFirstChangeGoesOutAtOnceAndCloseOnesOncePerFiftyMilliseconds) {
    make();
    json seen;
    // Takes the snapshot inside the callback, as a page would on being told, so `seen` shows what
    // each change delivered and not just that it came.
    engine->changed = [&] {
        ++changes;
        seen = engine->snapshot();
    };
    EngineTestAccess::notifySoon(*engine);
    engine->set("theme", "dark");  // in the same task: goes with it
    queue.runPending();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seen["settings"]["theme"], "dark");

    // The last change went out at 0 ms and this request comes at 20. After 29 more the clock is at
    // 49 and nothing has gone out; the next millisecond reaches 50 and sends both requests as one
    // change.
    queue.advance(20ms);
    EngineTestAccess::notifySoon(*engine);
    engine->set("theme", "light");
    queue.advance(29ms);
    EXPECT_EQ(changes, 1);
    queue.advance(1ms);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(seen["settings"]["theme"], "light");
    queue.advance(1s);
    EXPECT_EQ(changes, 2);
    // More than 50 ms have passed since the last change, so this one goes out without the clock
    // moving.
    EngineTestAccess::notifySoon(*engine);
    queue.runPending();
    EXPECT_EQ(changes, 3);
}

TEST_F(EngineTest, SnapshotListsItemsOnlyWhileUnlocked) {
    makeUnlocked();
    auto id = engine->save(login("mail"));
    auto open = engine->snapshot();
    EXPECT_TRUE(open["hasVault"]);
    EXPECT_FALSE(open["locked"]);
    ASSERT_EQ(open["items"].size(), 1u);
    EXPECT_EQ(open["items"][0]["id"], id);
    EXPECT_EQ(open["items"][0]["title"], "mail");

    engine->lock();
    auto shut = engine->snapshot();
    EXPECT_TRUE(shut["locked"]);
    EXPECT_EQ(shut["items"], json::array());
}

TEST_F(EngineTest, SecondEngineOnTheSameFolderFailsAndChangesNothing) {
    makeUnlocked();
    auto before = readFile(support() / "vault.json");
    try {
        // services() names the same folder again, and the constructor itself has to throw, before
        // it writes anything.
        Engine second(services());
        FAIL() << "second engine opened the folder";
    } catch (const VaultError& error) {
        EXPECT_EQ(error.code(), Message::vaultInUse);
    }
    EXPECT_EQ(readFile(support() / "vault.json"), before);
    // The folder is open to its owner only, mode 0700.
    EXPECT_EQ(std::filesystem::status(support()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    engine.reset();  // the lock goes with its engine
    EXPECT_NO_THROW(make());
}

// Idle locking and the tick.

TEST_F(EngineTest, IdleLockComesWithTheFirstTickPastTheLimit) {
    makeUnlocked();
    engine->start();
    // The default limit is 5 minutes, 300 s. Just past it the vault is still open, since the limit
    // is looked at on a tick, and one comes within the next 15 s. The 50 ms let earlier changes go
    // out before they are counted.
    queue.advance(300s + 50ms);
    EXPECT_FALSE(engine->locked());
    int before = changes;
    queue.advance(15s);
    EXPECT_TRUE(engine->locked());
    EXPECT_EQ(changes, before + 1);
    EXPECT_TRUE(engine->snapshot()["locked"]);

    // Locked: ticks neither push nor sync.
    before = changes;
    queue.advance(60s);
    EXPECT_EQ(changes, before);
}

TEST_F(EngineTest, ActivityKeepsTheVaultOpenButSettingsDoNot) {
    makeUnlocked();
    engine->start();
    for (int i = 0; i < 40; ++i) {  // 20 minutes of touches and copies
        queue.advance(30s);
        if (i % 2 == 0) {
            engine->touch();
        } else {
            engine->copy("x", false);
        }
    }
    EXPECT_FALSE(engine->locked());
    // 11 steps of 30 s make 330 s, more than the 300 s limit and the 15 s a tick may take, with
    // nothing but settings changed.
    for (int i = 0; i < 11; ++i) {
        queue.advance(30s);
        engine->set("theme", i % 2 ? "dark" : "light");
    }
    EXPECT_TRUE(engine->locked());
}

TEST_F(EngineTest, AutolockOffNeverLocksOnIdleButSystemEventsStillDo) {
    makeUnlocked();
    engine->start();
    // Zero and negative limits both turn idle locking off; two hours are far beyond the default of
    // five minutes.
    for (int minutes : {0, -1}) {
        engine->set("autolock", minutes);
        queue.advance(2h);
        EXPECT_FALSE(engine->locked()) << minutes;
    }
    ASSERT_TRUE(systemEvent);
    for (auto event :
         {platform::SystemEvent::sleep, platform::SystemEvent::screenSaver,
          platform::SystemEvent::sessionLocked, platform::SystemEvent::sessionInactive}) {
        // Each event locks the vault, so from the second one on it has to be opened again first.
        if (engine->locked()) {
            ASSERT_EQ(await([&](Engine::Done done) { engine->unlock(password, done); }),
                      std::nullopt);
        }
        // Lets the unlock's own change go out and its window close, so that the count below holds
        // the lock alone.
        queue.advance(1s);
        int before = changes;
        systemEvent(event);
        // The event locks during the call itself: the queue has not run yet.
        EXPECT_TRUE(engine->locked());
        queue.advance(50ms);
        EXPECT_EQ(changes, before + 1);
        EXPECT_EQ(engine->snapshot()["items"], json::array());
    }
}

// Vault commands and their follow-up steps.

TEST_F(EngineTest, CommandsRecordActivityOnlyAfterSuccess) {
    make();
    auto start = EngineTestAccess::lastActivity(*engine);
    queue.advance(10s);
    // The first fails for its short password, the second because there is no vault to save into.
    EXPECT_THROW(engine->create("short"), VaultError);
    EXPECT_THROW(engine->save(login("x")), VaultError);
    queue.advance(1s);
    EXPECT_EQ(EngineTestAccess::lastActivity(*engine), start);
    // The failed commands may have published; only the successful ones below are counted.
    changes = 0;

    engine->create(password);
    EXPECT_EQ(EngineTestAccess::lastActivity(*engine), queue.now());
    queue.advance(10s);
    auto id = engine->save(login("a"));
    EXPECT_EQ(EngineTestAccess::lastActivity(*engine), queue.now());
    queue.advance(10s);
    // An unknown id is no error. Both deletes fall in the same moment and share one change, so the
    // total is three: create, save and delete, each 10 s after the one before.
    engine->deleteItem("no such id");
    engine->deleteItem(id);
    EXPECT_EQ(EngineTestAccess::lastActivity(*engine), queue.now());
    queue.advance(50ms);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(engine->snapshot()["items"], json::array());
}

TEST_F(EngineTest, ImportAndWipePublishWithoutRecordingActivity) {
    makeUnlocked();
    auto created = EngineTestAccess::lastActivity(*engine);
    queue.advance(10s);
    EXPECT_THROW(engine->importCSV("title,user\nmail,me\n"), VaultError);
    // Flushes whatever the refused import published, so that `before` counts up to here.
    queue.advance(50ms);
    int before = changes;

    EXPECT_EQ(engine->importCSV("title,url,username,password\nmail,,me,pw\nbank,,you,pw2\n"), 2);
    queue.advance(50ms);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(engine->snapshot()["items"].size(), 2u);

    engine->wipe();
    queue.advance(50ms);
    EXPECT_EQ(changes, before + 2);
    EXPECT_FALSE(engine->hasVault());
    // Ten seconds and more have passed since the create, so an import or a wipe that recorded
    // activity would have moved this time.
    EXPECT_EQ(EngineTestAccess::lastActivity(*engine), created);
    EXPECT_EQ(queue.pending(), 0u);  // no sync waiting
}

// A command whose write fails leaves the page's state as it was, publishes
// it, and can be tried again without making a second item.
TEST_F(EngineTest, FailedWritesChangeNothingAndPublishTheState) {
    makeUnlocked();
    auto id = engine->save(login("a"));
    queue.advance(50ms);
    const json before = engine->snapshot();
    const int published = changes;
    const auto file = support() / "vault.json";
    // A file cannot be moved over a folder, so each write of the vault fails from here on,
    // whatever rights the test runs with.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // the file's place is taken by a folder

    EXPECT_THROW(engine->save(login("b")), VaultError);
    queue.advance(50ms);
    EXPECT_EQ(changes, published + 1);
    // These three fail in the same moment and so share one change, which with the save's makes
    // two.
    EXPECT_THROW(engine->deleteItem(id), VaultError);
    EXPECT_THROW(engine->importCSV("name,password\nc,1\n"), VaultError);
    EXPECT_THROW(engine->wipe(), VaultError);
    queue.advance(50ms);
    EXPECT_EQ(changes, published + 2);
    EXPECT_EQ(engine->snapshot(), before);

    std::filesystem::remove(file);
    engine->save(login("b"));
    // Two items, "a" and "b": the failed save of "b" left none behind in memory.
    EXPECT_EQ(engine->snapshot()["items"].size(), 2u);
}

// Clipboard.

TEST_F(EngineTest, SensitiveCopyIsClearedAfterTheSetDelayUnlessReplaced) {
    makeUnlocked();
    queue.advance(1s);
    int before = changes;
    engine->copy("secret", true);
    EXPECT_EQ(clipboard.text(), "secret");
    EXPECT_TRUE(clipboard.concealed());
    EXPECT_EQ(EngineTestAccess::lastActivity(*engine), queue.now());
    // The default delay is 30 s: at 29 the text is still there, at 30 it is gone.
    queue.advance(29s);
    EXPECT_EQ(clipboard.text(), "secret");
    queue.advance(1s);
    EXPECT_FALSE(clipboard.text());
    EXPECT_EQ(changes, before);  // a copy pushes nothing

    engine->copy("secret", true);
    queue.advance(5s);
    // Another program's copy takes the place of the secret, and the clear that comes due at 30 s
    // has to leave it alone.
    clipboard.externalCopy("mine");
    queue.advance(60s);
    EXPECT_EQ(clipboard.text(), "mine");
}

TEST_F(EngineTest, OnlyTheLatestSensitiveCopyIsCleared) {
    makeUnlocked();
    engine->copy("first", true);
    queue.advance(10s);
    // Copied at 10 s, so its own clear is due at 40 s. The first copy's comes at 30 s, and the
    // last step below reaches 40.
    engine->copy("second", true);
    queue.advance(20s);  // the first copy's clear finds the second copy
    EXPECT_EQ(clipboard.text(), "second");
    queue.advance(10s);
    EXPECT_FALSE(clipboard.text());
}

TEST_F(EngineTest, PlainCopiesAndAZeroDelayAreNeverCleared) {
    makeUnlocked();
    engine->copy("plain", false);
    // Plain copies are marked concealed too; what sets them apart is that no clear follows.
    EXPECT_TRUE(clipboard.concealed());
    queue.advance(1h);
    EXPECT_EQ(clipboard.text(), "plain");

    // Zero and negative delays mean no clear. So does INT64_MAX, a number of seconds that would
    // overflow in a finer unit or when added to the time.
    for (json never : {json(0), json(-5), json(INT64_MAX)}) {
        engine->set("clear", never);
        engine->copy("kept", true);
        queue.advance(1h);
        EXPECT_EQ(clipboard.text(), "kept") << never;
    }
}

TEST_F(EngineTest, LockingClearsASensitiveCopyStillOnTheClipboard) {
    makeUnlocked();
    engine->start();
    engine->copy("secret", true);
    // lock() clears the clipboard itself, without the queue running.
    engine->lock();
    EXPECT_FALSE(clipboard.text());

    auto error = await([&](Engine::Done done) { engine->unlock(password, done); });
    ASSERT_FALSE(error);
    engine->copy("secret", true);
    clipboard.externalCopy("theirs");
    systemEvent(platform::SystemEvent::sleep);
    EXPECT_EQ(clipboard.text(), "theirs");

    // The vault is still locked from the sleep event: copying does not need it open.
    engine->copy("plain", false);
    engine->lock();
    EXPECT_EQ(clipboard.text(), "plain");

    error = await([&](Engine::Done done) { engine->unlock(password, done); });
    ASSERT_FALSE(error);
    // With no timed clear, only the lock can empty the clipboard below. It comes within 300 s for
    // the limit and 15 s for the tick.
    engine->set("clear", 0);
    engine->copy("secret", true);
    queue.advance(315s);  // the idle lock
    EXPECT_TRUE(engine->locked());
    EXPECT_FALSE(clipboard.text());
}

// QR images, read by the real reader.

TEST_F(EngineTest, QrReturnsTheTextOfACodeOrNone) {
    make();
    auto image = temp.path() / "code.png";
    auto link = std::string("otpauth://totp/Site:me?secret=JBFHX9CSUMMI2IFV&issuer=Site");
    // Needs the qrencode program. The quotes keep the shell from reading the link's ? and & as its
    // own.
    auto command = "qrencode -s 6 -o '" + image.string() + "' '" + link + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(engine->qr(image), link);

    // A file that is no image and a file that does not exist both give no text instead of an
    // exception.
    writeFile(temp.path() / "text.png", "not an image");
    EXPECT_EQ(engine->qr(temp.path() / "text.png"), std::nullopt);
    EXPECT_EQ(engine->qr(temp.path() / "missing.png"), std::nullopt);
    queue.advance(1s);
    EXPECT_EQ(changes, 0);
}

TEST_F(EngineTest, EveryIconRequestIsAnsweredOnce) {
    make();
    std::map<std::string, int> answers;
    for (int i = 0; i < 10; ++i) {
        // Names the resolver refuses before any network access.
        auto domain = "no such site " + std::to_string(i);
        // The answer comes after this pass of the loop has ended, so the callback keeps its own
        // copy of the name; `answers` lives until the wait below is over.
        engine->favicon(domain, [&answers, domain](std::optional<std::string> icon) {
            EXPECT_EQ(icon, std::nullopt);
            ++answers[domain];
        });
    }
    ASSERT_TRUE(waitFor([&] { return answers.size() == 10; }));
    for (const auto& [domain, count] : answers) {
        EXPECT_EQ(count, 1) << domain;
    }
}

// Unlock and change of master password through the worker.

TEST_F(EngineTest, UnlockRecordsActivityAndPublishesOnlyOnSuccess) {
    makeUnlocked();
    auto id = engine->save(login("mail"));
    engine->lock();
    // Moves the clock away from the last activity, so that a failed unlock which recorded some
    // would show.
    queue.advance(1min);
    int before = changes;
    auto locked = EngineTestAccess::lastActivity(*engine);

    EXPECT_EQ(await([&](Engine::Done done) { engine->unlock("wrong password", done); }),
              Message::wrongMasterPassword);
    EXPECT_TRUE(engine->locked());
    EXPECT_EQ(EngineTestAccess::lastActivity(*engine), locked);

    EXPECT_EQ(await([&](Engine::Done done) { engine->unlock(password, done); }), std::nullopt);
    EXPECT_FALSE(engine->locked());
    EXPECT_EQ(EngineTestAccess::lastActivity(*engine), queue.now());
    queue.advance(50ms);
    // One change for the two attempts: the wrong password published nothing.
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(engine->snapshot()["items"][0]["id"], id);
}

TEST_F(EngineTest, PasswordOperationsSentTogetherRunOneAfterTheOther) {
    makeUnlocked();
    engine->lock();
    std::vector<std::optional<Message>> results;
    auto record = [&](const std::optional<VaultError>& error) {
        results.push_back(error ? std::optional(error->code()) : std::nullopt);
    };
    // All four are sent before any has run, and the change of password works on a locked vault.
    engine->changePassword(password, "new password 1", record);
    engine->unlock(password, record);  // runs after the change: the old password is gone
    engine->unlock("new password 1", record);
    // The old password is checked before the new one's length, so this reports a wrong password
    // and not that "x" is too short.
    engine->changePassword(password, "x", record);
    ASSERT_TRUE(waitFor([&] { return results.size() == 4; }));
    EXPECT_EQ(results,
              (std::vector<std::optional<Message>>{std::nullopt, Message::wrongMasterPassword,
                                                   std::nullopt, Message::wrongMasterPassword}));
    EXPECT_FALSE(engine->locked());

    // A new engine knows only what is on disk, so this shows that the new password was written.
    engine.reset();
    make();
    EXPECT_EQ(await([&](Engine::Done done) { engine->unlock("new password 1", done); }),
              std::nullopt);
}

TEST_F(EngineTest, ATooShortNewPasswordFailsButShowsTheVaultItUnlocked) {
    makeUnlocked();
    engine->lock();
    queue.advance(50ms);
    int before = changes;
    // The old password is right, so the vault opens before the new one is refused, and it stays
    // open. The page has to be told although the operation failed.
    EXPECT_EQ(await([&](Engine::Done done) { engine->changePassword(password, "short", done); }),
              Message::masterPasswordTooShort);
    EXPECT_FALSE(engine->locked());
    queue.advance(50ms);
    EXPECT_EQ(changes, before + 1);
}

}  // namespace
