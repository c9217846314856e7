#pragma once
// strength: how hard a password is to guess, by the zxcvbn estimator, with a
// short hint from the message catalogue. The one estimator behind every meter and the health
// report; the item's own words (title, user name, site) count as guessable.
//
// Thread rules: any thread; nothing is shared between calls.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/messages.h"

namespace strength {

struct Strength {
    // 0 (guessed at once) to 4 (out of reach of an offline attack).
    int score = 0;
    // The estimated number of guesses, 2 to the estimator's bits.
    double guesses = 1;
    // What makes the password guessable, or how to make it stronger; empty
    // for a strong one.
    std::optional<Message> hint;
};

// Scores count bits of guessing work: under 10 falls to a handful of online
// tries, under 40 to a fast offline attack within a day; 60 and more is far
// out of reach. Password managers are judged by the offline case, which is
// why these are stricter than the estimator's own (online) thresholds.
int scoreOfBits(double bits);

// `words`: further texts the password must not be built on.
Strength estimate(std::string_view password, const std::vector<std::string>& words = {});

// How every meter and the health report judge a password: weak at weakScore
// or below, and weak whatever its grade when it has fewer than
// shortestStrong characters (user-perceived characters, not bytes).
constexpr int weakScore = 2;
constexpr size_t shortestStrong = 8;

bool tooShort(std::string_view password);

// The estimate as people are shown it: a password too short for its grade is
// held at weakScore, with the hint that says why.
Strength judged(Strength estimate, bool tooShort);

// The guessable words of a login: its title, its user name and that name's
// part before "@", its site's host and the host's labels.
std::vector<std::string> wordsOf(std::string_view title, std::string_view user,
                                 std::string_view url);

}  // namespace strength
