#include "codes/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string lowerLetters = "abcdefghijklmnopqrstuvwxyz";
const std::string upperLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string digitCharacters = "0123456789";
const std::string symbolCharacters = "!@#$%^&*()-_=+[]{};:,.<>?/~";
const std::string ambiguousCharacters = "O0oIl1|`'\"";

bool hasAny(const std::string& text, const std::string& chars) {
    return text.find_first_of(chars) != std::string::npos;
}

std::string without(const std::string& chars, const std::string& removed) {
    std::string out;
    for (char c : chars) {
        if (removed.find(c) == std::string::npos)
            out += c;
    }
    return out;
}

TEST(Generator, LengthIsClampedTo4Through128) {
    for (auto [asked, got] : std::vector<std::pair<int64_t, size_t>>{
             {-5, 4}, {0, 4}, {3, 4}, {4, 4}, {20, 20}, {128, 128}, {500, 128}, {INT64_MIN, 4}}) {
        EXPECT_EQ(generator::make(asked).size(), got) << asked;
    }
}

// Over many draws every allowed character shows up, no excluded one ever does,
// and every password holds each chosen class.
TEST(Generator, DrawsEveryAllowedCharacterAndOnlyThose) {
    struct Case {
        generator::Options options;
        std::string allowed;
        std::vector<std::string> classes;
    };
    const std::string all = lowerLetters + upperLetters + digitCharacters + symbolCharacters;
    const std::string clean = without(all, ambiguousCharacters);
    const Case cases[] = {
        {{},
         clean,
         {without(lowerLetters, ambiguousCharacters), without(upperLetters, ambiguousCharacters),
          without(digitCharacters, ambiguousCharacters), symbolCharacters}},
        {{.ambiguous = true}, all, {lowerLetters, upperLetters, digitCharacters, symbolCharacters}},
        {{.lower = false, .upper = false, .digits = false, .symbols = false},
         without(lowerLetters, ambiguousCharacters),
         {without(lowerLetters, ambiguousCharacters)}},
        {{.lower = false, .upper = false, .symbols = false}, "23456789", {"23456789"}},
        {{.lower = false, .upper = false, .symbols = false, .ambiguous = true},
         digitCharacters,
         {digitCharacters}},
        {{.lower = false, .upper = false, .digits = false}, symbolCharacters, {symbolCharacters}},
    };
    for (const auto& c : cases) {
        std::set<char> seen;
        for (int i = 0; i < 400; ++i) {
            const auto password = generator::make(20, c.options);
            ASSERT_EQ(password.size(), 20u);
            for (const auto& chars : c.classes)
                ASSERT_TRUE(hasAny(password, chars)) << password;
            seen.insert(password.begin(), password.end());
        }
        EXPECT_EQ(seen, std::set<char>(c.allowed.begin(), c.allowed.end())) << c.allowed;
    }
}

TEST(Generator, LengthFourHoldsOneOfEachClass) {
    for (int i = 0; i < 200; ++i) {
        const auto password = generator::make(4);
        for (const auto& chars : {lowerLetters, upperLetters, digitCharacters, symbolCharacters}) {
            EXPECT_EQ(std::count_if(password.begin(), password.end(),
                                    [&](char c) { return chars.find(c) != std::string::npos; }),
                      1)
                << password;
        }
    }
}

// A scripted source pins the sampling: draws at or above the rejection limit
// are skipped, in the picks and in the shuffle alike; picks are r % count, and
// the shuffle swaps s-1 with r % s.
TEST(Generator, RejectsBiasedDrawsAndShufflesFromTheEnd) {
    // Lower without "o" and "l" has 24 characters, so 0xFFFFFFFF is at or above
    // the limit and is drawn again. Picks: 'b', then 'c', 'd', 'f' from the pool.
    // Shuffle: 0xFFFFFFFF is above the limit for 4 too; s=4, j=0 gives "fcdb";
    // s=3, j=1 gives "fdcb"; s=2, j=4%2=0 gives "dfcb".
    const std::vector<uint32_t> draws = {0xFFFFFFFFu, 1, 2, 3, 5, 0xFFFFFFFFu, 0, 1, 4};
    size_t next = 0;
    const auto password = generator::make(4, {.upper = false, .digits = false, .symbols = false},
                                          [&] { return draws.at(next++); });
    EXPECT_EQ(password, "dfcb");
    EXPECT_EQ(next, draws.size());
}

}  // namespace
