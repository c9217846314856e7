/*
 * Tests the list of paired browsers on a settings file and a test keychain. The list entries go to
 * the settings, the keys to the keychain, and the two are joined by the pairing's id. Adding and
 * loading finish later, through a queue the tests run by hand, so a test has to run the queue
 * before it looks at the result.
 */
#include "browser/pairings.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "format/base64.h"
#include "pairing_file.h"
#include "support/manual_queue.h"
#include "support/memory_keychain.h"
#include "support/temp_folder.h"

using browser::PairedBrowser;
using browser::Pairings;

namespace {

struct PairingsTest : ::testing::Test {
    std::filesystem::path file() const { return temp.path() / "settings.json"; }

    // Pairs a browser and returns what `add` reported.
    std::optional<PairedBrowser> pair(Pairings& pairings, const std::string& name,
                                      SecureBytes* key = nullptr) {
        // The callback writes to these locals by reference, so the queue runs until done is set
        // and the function must not return before that.
        bool done = false;
        std::optional<PairedBrowser> paired;
        pairings.add(name,
                     [&](const std::optional<PairedBrowser>& browser, const SecureBytes& made) {
                         paired = browser;
                         if (key) {
                             *key = made;
                         }
                         done = true;
                     });
        EXPECT_TRUE(queue.runUntil([&] { return done; }));
        return paired;
    }

    // The fixture's members outlive the Pairings that a test makes as a local and gives the queue
    // and the keychain.
    TempFolder temp;
    platform::ManualQueue queue;
    platform::MemoryKeychain keychain;
};

}  // namespace

TEST_F(PairingsTest, KeyLivesInTheKeychainOnly) {
    platform::SettingsStore settings(file());
    Pairings pairings(pairingsIn(settings), keychain, queue, "Vault.test");
    SecureBytes key;
    auto paired = pair(pairings, "Chromium", &key);
    ASSERT_TRUE(paired);
    EXPECT_EQ(key.size(), 32u);
    ASSERT_EQ(pairings.list().size(), 1u);
    EXPECT_EQ(pairings.list()[0].name, "Chromium");
    ASSERT_NE(pairings.key(paired->id), nullptr);
    EXPECT_TRUE(*pairings.key(paired->id) == key);

    const std::string secret = *keychain.read("Vault.test", "browser:" + paired->id);
    // The keychain entry is named by the prefix and the id and holds the 32 key bytes as base64,
    // the very text that must not turn up in the settings file.
    EXPECT_EQ(base64Decode(secret), std::vector<uint8_t>(key.data(), key.data() + key.size()));
    std::stringstream written;
    written << std::ifstream(file()).rdbuf();
    EXPECT_NE(written.str().find(paired->id), std::string::npos);
    EXPECT_EQ(written.str().find(secret), std::string::npos);

    // The next run reads the key back from the keychain.
    platform::SettingsStore again(file());
    Pairings reloaded(pairingsIn(again), keychain, queue, "Vault.test");
    reloaded.load();
    ASSERT_TRUE(queue.runUntil([&] { return reloaded.key(paired->id) != nullptr; }));
    EXPECT_TRUE(*reloaded.key(paired->id) == key);
}

TEST_F(PairingsTest, RemoveForgetsKeyAndEntry) {
    platform::SettingsStore settings(file());
    int changes = 0;
    Pairings pairings(pairingsIn(settings, &changes), keychain, queue, "Vault.test");
    auto first = pair(pairings, "Chromium");
    auto second = pair(pairings, "Firefox");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);

    EXPECT_TRUE(pairings.remove(first->id));
    EXPECT_FALSE(pairings.remove(first->id));
    EXPECT_EQ(pairings.key(first->id), nullptr);
    EXPECT_FALSE(keychain.read("Vault.test", "browser:" + first->id));
    ASSERT_EQ(pairings.list().size(), 1u);
    EXPECT_EQ(pairings.list()[0].id, second->id);
    // Two pairings and one removal write the list three times; the second removal finds nothing
    // and writes nothing.
    EXPECT_EQ(changes, 3);
}

TEST_F(PairingsTest, KeychainRefusalPairsNothing) {
    platform::SettingsStore settings(file());
    Pairings pairings(pairingsIn(settings), keychain, queue, "Vault.test");
    keychain.setFailing(true);
    // The callback still comes when the keychain refuses, with no browser in it; otherwise the
    // wait in pair would fail the test.
    EXPECT_FALSE(pair(pairings, "Chromium"));
    EXPECT_TRUE(pairings.list().empty());
}
