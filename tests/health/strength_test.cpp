/*
 * Checks the grading of passwords from 0 to 4 and the hints that go with it. estimate yields
 * guesses, a score and perhaps a hint; words taken from the login itself can be passed in to make
 * matching passwords cheaper to guess. Length is judged in a separate step: tooShort decides, and
 * judged lowers the grade of a finished estimate.
 */
#include "health/strength.h"

#include <gtest/gtest.h>

namespace {

using strength::estimate;

TEST(Strength, ScoresAndHintsNameWhatMakesAPasswordGuessable) {
    // Equal bounds pin the score, while a range leaves the estimator some freedom.
    struct Case {
        const char* password;
        std::vector<std::string> words;
        int lowest, highest;
        const char* hint;  // nullptr: any
    } cases[] = {
        {"", {}, 0, 0, "Введите пароль"},
        {"password", {}, 0, 0, "Распространённые слова и пароли подбирают первыми"},
        {"zxcvfdsa", {}, 0, 1, "Соседние клавиши вроде «qwerty» легко угадать"},
        {"abcdefgh", {}, 0, 1, "Последовательности вроде «abc» или «654» легко угадать"},
        {"zzzzzzzzzz", {}, 0, 1, "Повторы вроде «aaa» или «abcabc» легко угадать"},
        {"p@ssw0rd", {}, 0, 1, nullptr},
        {"xkcd1984", {}, 2, 2, "Даты и годы легко угадать"},
        {"ann.larsen",
         {"ann.larsen"},
         0,
         1,
         "Пароль содержит название записи, имя пользователя или адрес сайта"},
        {"q7#Vx9!mZ2$lp4@", {}, 4, 4, ""},
        {"correct horse battery staple", {}, 4, 4, ""},
    };
    for (const Case& c : cases) {
        auto result = estimate(c.password, c.words);
        EXPECT_GE(result.score, c.lowest) << c.password;
        EXPECT_LE(result.score, c.highest) << c.password;
        EXPECT_GE(result.guesses, 1) << c.password;
        // A case with a null hint, such as "p@ssw0rd", is held to its score range and its guesses
        // alone.
        if (c.hint) {
            EXPECT_EQ(result.hint ? messageText(*result.hint) : "", c.hint) << c.password;
        }
    }
}

TEST(Strength, TheItemsOwnWordsMakeAPasswordWeaker) {
    auto alone = estimate("examplemail2024");
    auto words = strength::wordsOf("Example Mail", "ann@example.org", "https://mail.example.org/");
    auto withWords = estimate("examplemail2024", words);
    // Compares the two estimates only with each other, so the test doesn't depend on exact guess
    // numbers.
    EXPECT_LT(withWords.guesses, alone.guesses);
}

TEST(Strength, AShortPasswordIsHeldAtAWeakGradeWithTheHintThatSaysWhy) {
    // Eight characters are not short; user-perceived characters count, not bytes.
    EXPECT_FALSE(strength::tooShort("abcdefgh"));
    // Four letters and three emoji make 7 characters but 20 bytes in UTF-8, so a count of bytes
    // would let this pass. One more emoji reaches 8.
    EXPECT_TRUE(strength::tooShort("ёжик🙂🙂🙂"));
    EXPECT_FALSE(strength::tooShort("ёжик🙂🙂🙂🙂"));

    const strength::Strength strong{4, 1e20, std::nullopt};
    auto held = strength::judged(strong, true);
    EXPECT_EQ(held.score, strength::weakScore);
    EXPECT_EQ(held.hint, Message::strengthTooShort);
    // Only the grade and the hint change; the guesses stay as estimated.
    EXPECT_EQ(held.guesses, strong.guesses);
    EXPECT_EQ(strength::judged(strong, false).score, 4);
    // A grade already weak keeps the estimator's own hint.
    const strength::Strength weak{1, 100, Message::strengthRepeats};
    EXPECT_EQ(strength::judged(weak, true).hint, Message::strengthRepeats);
}

TEST(Strength, ScoresCountBitsOfGuessingWork) {
    // The values sit on both sides of each limit, and a limit belongs to the higher grade: 9.9
    // bits score 0 and 10 score 1. The steps are at 10, 25, 40 and 60.
    const std::pair<double, int> cases[] = {{0, 0},    {9.9, 0}, {10, 1},   {24.9, 1}, {25, 2},
                                            {39.9, 2}, {40, 3},  {59.9, 3}, {60, 4},   {200, 4}};
    for (auto [bits, score] : cases) {
        EXPECT_EQ(strength::scoreOfBits(bits), score) << bits;
    }
}

TEST(Strength, WordsOfALoginAreItsNamesAndSiteLabels) {
    using Words = std::vector<std::string>;
    // Title and user name are put in lower case, the part before "@" is added, and the host comes
    // whole and then by label. Port, path, "www" and "org" give no words of their own, and
    // "example" appears once.
    EXPECT_EQ(
        strength::wordsOf("Почта", "Ann@Example.org", "https://www.mail.example.org:8443/in"),
        (Words{"почта", "ann@example.org", "ann", "www.mail.example.org", "mail", "example"}));
    // Too short to mean anything, the top-level domain, and repeats are left out.
    EXPECT_EQ(strength::wordsOf("ab", "", "example.com"), (Words{"example.com", "example"}));
    // A host of a single label is kept, though it is also the last one.
    EXPECT_EQ(strength::wordsOf("", "", "localhost"), (Words{"localhost"}));
}

}  // namespace
