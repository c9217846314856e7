/*
 * Checks breach counts at two levels: searches over sorted text in memory, one key or many at a
 * time, and BreachList reading the same data from disk. On disk the list is either one sorted file
 * of full hashes or a folder of files named by hash prefix, and both must agree. The batch search
 * is compared with a map built from the same random lines, so the map is the reference for each
 * answer. Sorted lines are a precondition throughout.
 */
#include "health/breach_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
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
    // The fillers give the search something to step over; with only the few real passwords it
    // would hardly have to move.
    for (int i = 0; i < 200; ++i) {
        lines.push_back(breach::sha1Hex("filler " + std::to_string(i)).substr(skip) + ":1");
    }
    // Whole lines can be sorted because the hashes are equally long: the colon stands in the same
    // column, so the counts never decide between different hashes.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line + lineEnd;
    }
    return text;
}

TEST(BreachList, FindCountSearchesSortedLines) {
    // One text holds several line shapes: a line with no count, one ending in "\r\n", and a last
    // line with no line end at all.
    const std::string text = "0000A:1\n1111B:22\n2222C\n3333D:4\r\nFFFFF:5";
    // A key has to match the whole hash, in either case of letters: "ffffF" finds 5, while "1111",
    // a mere prefix of a listed hash, and "FFFFFF", one digit too long, both give 0.
    const std::pair<const char*, uint64_t> cases[] = {
        {"0000A", 1}, {"1111B", 22}, {"3333D", 4},  {"FFFFF", 5}, {"ffffF", 5},
        {"2222C", 1},  // listed without a count
        {"00000", 0}, {"1111C", 0},  {"FFFFFF", 0}, {"1111", 0},  {"", 0},
    };
    for (auto [key, count] : cases) {
        EXPECT_EQ(breach::findCount(text, key), count) << key;
    }
    EXPECT_EQ(breach::findCount("", "0000A"), 0u);
    EXPECT_EQ(breach::sha1Hex("password"), "5B471832015FA1C0345C6DCA049587F81D97175B");
}

// Many look-ups at once give what a plain map of the lines gives: for hashes
// spread evenly, bunched at one end (the probes fall back to halving), in
// lower case with "\r\n", and with the probes' bytes asked for in the text.
TEST(BreachList, ManyLookUpsAtOnceFindWhatEachLineSays) {
    // The fixed seed makes each run use the same hashes, so a failure can be repeated.
    std::mt19937_64 random(5);
    // Pads to 16 + 16 + 8 = 40 digits, and the buffer has one more place for the terminator. The
    // last 8 digits repeat the upper half of `low`, which keeps them within their width.
    auto hexOf = [](uint64_t high, uint64_t low) {
        char text[41];
        std::snprintf(text, sizeof text, "%016" PRIX64 "%016" PRIX64 "%08" PRIX64, high, low,
                      low >> 32);
        return std::string(text);
    };
    // The second kind keeps the first number below 1000, so its hashes start with at least 13
    // zeros. The third puts about half of them near the bottom of the range and half near the top,
    // with a wide gap between.
    const std::vector<std::function<std::string()>> kinds = {
        [&] { return hexOf(random(), random()); },
        [&] { return hexOf(random() % 1000, random()); },
        [&] { return hexOf(random() % 2 ? random() % 50 : ~(random() % 50), random()); },
    };
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        for (bool lowerCrlf : {false, true}) {
            std::map<std::string, uint64_t> listed;
            // Loops on the map's size because emplace ignores a hash that is already there.
            while (listed.size() < 3000) {
                // A stored 0 marks a line to be written without a count; other lines get 1 to
                // 100000.
                listed.emplace(kinds[kind](), listed.size() % 7 == 0 ? 0 : 1 + random() % 100000);
            }
            std::string text;
            for (const auto& [hash, count] : listed) {
                std::string line = hash;
                if (lowerCrlf) {
                    std::transform(line.begin(), line.end(), line.begin(), ::tolower);
                }
                text += count == 0 ? line : line + ":" + std::to_string(count);
                text += lowerCrlf ? "\r\n" : "\n";
            }
            std::vector<std::string> asked = {"", "0", std::string(40, 'F'), std::string(41, 'F')};
            for (const auto& [hash, count] : listed) {
                if (random() % 3 == 0) {
                    asked.push_back(hash);
                    // Near misses for a listed hash: its first 39 digits, and a neighbour that
                    // differs in the last digit only.
                    asked.push_back(hash.substr(0, 39));
                    asked.push_back(hash.substr(0, 39) + (hash.back() == '0' ? "1" : "0"));
                }
            }
            for (int i = 0; i < 500; ++i) {
                asked.push_back(kinds[kind]());
            }
            // Shuffled keys show that the answers follow the order of the question, not that of
            // the list.
            std::shuffle(asked.begin(), asked.end(), random);
            // These views point into `asked`, which must not change from here on.
            const std::vector<std::string_view> keys(asked.begin(), asked.end());

            size_t prefetched = 0;
            auto counts = breach::findCounts(text, keys, [&](size_t offset, size_t length) {
                EXPECT_LE(offset + length, text.size());
                ++prefetched;
            });
            ASSERT_EQ(counts.size(), asked.size());
            EXPECT_GT(prefetched, 0u);
            for (size_t i = 0; i < asked.size(); ++i) {
                auto line = listed.find(asked[i]);
                // A listed hash without a count still counts as seen once, so the stored 0 becomes
                // 1; only an absent hash expects 0. The map keeps upper-case keys even when the
                // text is in lower case.
                uint64_t expected = line == listed.end() ? 0 : std::max<uint64_t>(line->second, 1);
                ASSERT_EQ(counts[i], expected) << "kind " << kind << " key " << asked[i];
            }
        }
    }
    EXPECT_EQ(breach::findCounts("", {"0000A", ""}), (std::vector<uint64_t>{0, 0}));
    EXPECT_TRUE(breach::findCounts("0000A:1\n", {}).empty());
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
        // The name carries the first 5 digits and the line the other 35, so a look-up has to split
        // the hash the same way.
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
    // The unlisted hash sits in the middle, so a result that skipped it would shift the last count
    // out of place.
    const std::vector<std::string> hashes = {breach::sha1Hex("пароль"), breach::sha1Hex("nope"),
                                             breach::sha1Hex("password")};
    const std::vector<uint64_t> counts = {12, 0, 9545824};
    EXPECT_EQ(file.seenHashes(hashes), counts);
    EXPECT_EQ(ranges.seenHashes(hashes), counts);
    EXPECT_EQ(file.seen("q7#Vx9!mZ2$lp4@"), 0u);
    EXPECT_EQ(ranges.seen("q7#Vx9!mZ2$lp4@"), 0u);  // its range file is missing
}

TEST(BreachList, AMissingListFailsToOpen) {
    TempFolder dir;
    EXPECT_THROW(BreachList(dir.path() / "missing.txt"), std::system_error);
    // An empty file is a valid list in which nothing is found, unlike a missing one.
    write(dir.path() / "empty.txt", "");
    EXPECT_EQ(BreachList(dir.path() / "empty.txt").seen("password"), 0u);
}

}  // namespace
