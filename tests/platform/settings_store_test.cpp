/*
 * The settings store is run against real files in a temporary folder, and the tests compare what
 * it answers with what is on disk. Stored values win over registered defaults, and each successful
 * change is in the file as soon as the call returns. A restart is played by opening a second store
 * on the same path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/settings_store.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::SettingsStore;

namespace {

struct Settings : ::testing::Test {
    TempFolder temp;
    fs::path dir = temp.path() / "settings";
    fs::path path = dir / "Vault" / "settings.json";

    // Parses the file anew on each call, so it shows what was really written and not the store's
    // memory. A missing or broken file makes the parser throw, which fails the test.
    json onDisk() const {
        std::ifstream in(path);
        return json::parse(in);
    }
    void writeRaw(const std::string& text) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};

}  // namespace

TEST_F(Settings, DefaultsAnswerButAreNeverWritten) {
    SettingsStore store(path);
    store.registerDefaults({{"autolock", 5}, {"theme", "system"}});
    EXPECT_EQ(store.get("autolock"), json(5));
    // contains looks at stored values only, while get also falls back to the defaults.
    EXPECT_FALSE(store.contains("autolock"));
    EXPECT_EQ(store.get("email"), std::nullopt);
    EXPECT_FALSE(fs::exists(path));

    EXPECT_TRUE(store.set("theme", "dark"));
    EXPECT_EQ(store.get("theme"), json("dark"));
    EXPECT_EQ(onDisk(), json({{"theme", "dark"}}));

    // Removing a value uncovers the default again. After the last removal the file stays, holding
    // an empty object.
    EXPECT_TRUE(store.remove("theme"));
    EXPECT_EQ(store.get("theme"), json("system"));
    EXPECT_EQ(onDisk(), json::object());
}

TEST_F(Settings, ValuesSurviveARestartWithTheirTypes) {
    {
        SettingsStore store(path);
        store.set("autolock", -3);
        store.set("icons", false);
        store.set("email", "");
        store.set("accent", "#4f6bed");
    }
    SettingsStore store(path);
    // These defaults differ from the stored values on purpose: a stored false must not be taken
    // for a missing value and replaced by true.
    store.registerDefaults({{"icons", true}, {"autolock", 5}});
    EXPECT_EQ(store.get("autolock"), json(-3));
    EXPECT_EQ(store.get("icons"), json(false));
    EXPECT_EQ(store.get("email"), json(""));
    EXPECT_EQ(store.get("accent"), json("#4f6bed"));
}

TEST_F(Settings, FilesAndFoldersArePrivate) {
    SettingsStore store(path);
    store.set("email", "me@example.com");
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Only the settings file is left behind: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(Settings, UnreadableContentStartsEmpty) {
    // Broken syntax, an array, a bare string and an empty file: the middle two are valid JSON, but
    // only an object can hold settings.
    for (const char* text : {"{not json", "[1, 2]", "\"text\"", ""}) {
        writeRaw(text);
        SettingsStore store(path);
        store.registerDefaults({{"clear", 30}});
        EXPECT_EQ(store.get("clear"), json(30)) << text;
        EXPECT_FALSE(store.contains("0")) << text;
    }
}

TEST_F(Settings, FailedWriteKeepsTheValueInMemoryAndReportsIt) {
    writeRaw("{}");
    // A regular file in the place of the folder makes the write fail even for root, whom
    // permission bits would not stop.
    fs::path blocked = dir / "file-not-folder";
    std::ofstream(blocked) << "x";
    SettingsStore store(blocked / "settings.json");
    EXPECT_FALSE(store.set("theme", "dark"));
    EXPECT_EQ(store.get("theme"), json("dark"));
}

TEST_F(Settings, TextThatIsNotUtf8IsStillWritten) {
    SettingsStore store(path);
    // These bytes are not valid UTF-8, and the JSON library by default throws when asked to
    // serialise such text. The store has to cope, and later changes must still reach the disk.
    EXPECT_TRUE(store.set("accent", std::string("\xff\xfe")));
    EXPECT_TRUE(store.set("theme", "light"));
    EXPECT_EQ(onDisk().at("theme"), "light");
}
