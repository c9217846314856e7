#include "health/breach_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "support/temp_folder.h"

namespace {

void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Lines "HASH:COUNT" for the passwords, sorted, with filler hashes between.
std::string sortedList(const std::vector<std::pair<std::string, int>>& seen, size_t skip = 0,
                       const char* lineEnd = "\n") {
    std::vector<std::string> lines;
    for (const auto& [password, count] : seen) {
        lines.push_back(breach::sha1Hex(password).substr(skip) + ":" + std::to_string(count));
    }
    for (int i = 0; i < 200; ++i) {
        lines.push_back(breach::sha1Hex("filler " + std::to_string(i)).substr(skip) + ":1");
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line + lineEnd;
    }
    return text;
}

TEST(BreachList, FindCountBinarySearchesSortedLines) {
    const std::string text = "0000A:1\n1111B:22\n2222C\n3333D:4\r\nFFFFF:5";
    const std::pair<const char*, uint64_t> cases[] = {
        {"0000A", 1}, {"1111B", 22}, {"3333D", 4},  {"FFFFF", 5}, {"ffffF", 5},
        {"2222C", 1},  // listed without a count
        {"00000", 0}, {"1111C", 0},  {"FFFFFF", 0}, {"1111", 0},  {"", 0},
    };
    for (auto [key, count] : cases) {
        EXPECT_EQ(breach::findCount(text, key), count) << key;
    }
    EXPECT_EQ(breach::findCount("", "0000A"), 0u);
    EXPECT_EQ(breach::sha1Hex("password"), "5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8");
}

TEST(BreachList, SortedFileAndRangeFolderGiveTheSameCounts) {
    TempFolder dir;
    const std::vector<std::pair<std::string, int>> seen = {
        {"password", 9545824}, {"123456", 37359195}, {"пароль", 12}};
    write(dir.path() / "list.txt", sortedList(seen, 0, "\r\n"));

    // The range folder: one file per 5-digit prefix, the rest of the hash in it.
    auto folder = dir.path() / "ranges";
    std::filesystem::create_directory(folder);
    for (const auto& [password, count] : seen) {
        std::string hash = breach::sha1Hex(password);
        write(folder / hash.substr(0, 5), hash.substr(5) + ":" + std::to_string(count) + "\n");
    }
    // Lower-case names with ".txt" are found too.
    std::string other = breach::sha1Hex("letmein");
    std::string lowerPrefix = other.substr(0, 5);
    std::transform(lowerPrefix.begin(), lowerPrefix.end(), lowerPrefix.begin(), ::tolower);
    write(folder / (lowerPrefix + ".txt"), other.substr(5) + ":7\n");

    BreachList file(dir.path() / "list.txt");
    BreachList ranges(folder);
    for (const auto& [password, count] : seen) {
        EXPECT_EQ(file.seen(password), uint64_t(count)) << password;
        EXPECT_EQ(ranges.seen(password), uint64_t(count)) << password;
    }
    EXPECT_EQ(ranges.seen("letmein"), 7u);
    EXPECT_EQ(file.seen("q7#Vx9!mZ2$kLp4@"), 0u);
    EXPECT_EQ(ranges.seen("q7#Vx9!mZ2$kLp4@"), 0u);  // its range file is missing
}

TEST(BreachList, AMissingListFailsToOpen) {
    TempFolder dir;
    EXPECT_THROW(BreachList(dir.path() / "missing.txt"), std::system_error);
    write(dir.path() / "empty.txt", "");
    EXPECT_EQ(BreachList(dir.path() / "empty.txt").seen("password"), 0u);
}

}  // namespace
