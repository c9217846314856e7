/*
 * Checks that writing a file atomically either replaces its content and mode in full or throws and
 * leaves what was there. Each test works in its own temporary folder and counts the folder's
 * entries to detect leftover temporary files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/atomic_file.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using platform::writeFileAtomically;

namespace {

struct AtomicFile : ::testing::Test {
    TempFolder temp;
    // Declared after temp because its initialiser reads it. The folder does not exist yet, so the
    // first write has to create it.
    fs::path dir = temp.path() / "atomic";

    static unsigned mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    }
    std::size_t entries(const fs::path& folder) const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

}  // namespace

TEST_F(AtomicFile, CreatesPrivateFoldersAndReplacesContent) {
    fs::path file = dir / "a" / "b" / "vault.json";
    // The explicit length of 12 carries the zero byte through; without it the string would end at
    // "first".
    writeFileAtomically(file, std::string("first\0binary", 12));
    EXPECT_EQ(readFile(file), std::string("first\0binary", 12));
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(dir / "a"), 0700u);
    EXPECT_EQ(mode(dir / "a" / "b"), 0700u);

    // The given mode applies to an existing file too, rather than its old 0600 being kept.
    writeFileAtomically(file, "second", 0640);
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(mode(file), 0640u);
    writeFileAtomically(file, "");
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(entries(file.parent_path()), 1u);
}

TEST_F(AtomicFile, FailureThrowsAndLeavesTheOldFileAndNoLeftovers) {
    fs::create_directories(dir);
    // The target is a non-empty folder: the final rename fails.
    fs::path target = dir / "vault.json";
    fs::create_directories(target / "inside");
    EXPECT_THROW(writeFileAtomically(target, "new"), std::system_error);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // Only the target itself may remain, so the temporary file was removed after the failed
    // rename.
    EXPECT_EQ(entries(dir), 1u);

    // A file where a folder should be: nothing can be created.
    std::ofstream(dir / "plain") << "old";
    EXPECT_THROW(writeFileAtomically(dir / "plain" / "x.json", "new"), std::system_error);
    EXPECT_EQ(readFile(dir / "plain"), "old");
}
