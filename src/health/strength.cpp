/*
 * Grades passwords with zxcvbn and picks one hint for improving them. Words drawn from the login's
 * title, user and address are passed in as an extra dictionary, so a password built on them scores
 * lower. The estimate in bits becomes a score from 0 to 4, and the matched parts choose the hint.
 * The length rule is applied separately, by `judged`, so that an estimate can be kept unchanged.
 */
#include "health/strength.h"

#include <zxcvbn.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>

#include "format/unicode.h"

namespace strength {

namespace {

// The weakness a hint names, most telling first.
struct Weakness {
    ZxcTypeMatch_t type;
    Message hint;
};

constexpr Weakness weaknesses[] = {
    {USER_MATCH, Message::strengthNamesItem},
    {USER_LEET_MATCH, Message::strengthNamesItem},
    {DICTIONARY_MATCH, Message::strengthCommonWord},
    {DICT_LEET_MATCH, Message::strengthLookAlikes},
    {SPATIAL_MATCH, Message::strengthKeyboardRow},
    {SEQUENCE_MATCH, Message::strengthSequence},
    {REPEATS_MATCH, Message::strengthRepeats},
    {DATE_MATCH, Message::strengthDate},
    {YEAR_MATCH, Message::strengthDate},
};

// The table's order decides, not the place in the password: a common word next to a year gets the
// common word hint. Length matters only when no listed weakness matched.
std::optional<Message> hintFor(int score, size_t length, const ZxcMatch_t* parts) {
    if (length == 0) {
        return Message::strengthEmpty;
    }
    if (score >= 4) {
        return std::nullopt;
    }
    for (const Weakness& weakness : weaknesses) {
        for (const ZxcMatch_t* part = parts; part; part = part->Next) {
            // The type may carry the MULTIPLE_MATCH flag on top of its kind, which would spoil the
            // comparison.
            if ((part->Type & ~MULTIPLE_MATCH) == weakness.type) {
                return weakness.hint;
            }
        }
    }
    return length < shortestStrong ? Message::strengthTooShort : Message::strengthAddMore;
}

void addWord(std::vector<std::string>& words, std::string_view word) {
    // Two letters match too much of any password to mean the item's name.
    if (word.size() >= 3 && std::find(words.begin(), words.end(), word) == words.end()) {
        words.emplace_back(word);
    }
}

// The order of the cuts matters: the path goes first, as it may hold an '@', and the user part
// goes before the port, as it may hold a ':'. "u:p@host:81/a@b" becomes "u:p@host:81", then
// "host:81", then "host".
std::string_view hostOf(std::string_view url) {
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    url = url.substr(0, url.find_first_of("/?#"));
    if (auto at = url.rfind('@'); at != std::string_view::npos) {
        url.remove_prefix(at + 1);
    }
    return url.substr(0, url.find(':'));
}

}  // namespace

// Each bound belongs to the higher score: 10 bits give 1, 59.9 give 3 and 60 give 4.
int scoreOfBits(double bits) {
    return bits < 10 ? 0 : bits < 25 ? 1 : bits < 40 ? 2 : bits < 60 ? 3 : 4;
}

Strength estimate(std::string_view password, const std::vector<std::string>& words) {
    // The estimator reads C strings: a copy with its terminator, wiped after.
    std::string text(password.substr(0, password.find('\0')));
    std::vector<const char*> dictionary;
    dictionary.reserve(words.size() + 1);
    for (const std::string& word : words) {
        dictionary.push_back(word.c_str());
    }
    // The null pointer marks the end of the dictionary. The others point into `words`, which must
    // outlive the call below.
    dictionary.push_back(nullptr);

    ZxcMatch_t* parts = nullptr;
    double bits = text.empty() ? 0 : ZxcvbnMatch(text.c_str(), dictionary.data(), &parts);
    Strength result;
    result.score = scoreOfBits(bits);
    // Bits are the base-2 logarithm of the guesses: 10 bits mean 1024.
    result.guesses = std::exp2(bits);
    // Reads the matched parts, so it must come before they are freed.
    result.hint = hintFor(result.score, unicode::graphemeCount(text), parts);
    ZxcvbnFreeInfo(parts);
    OPENSSL_cleanse(text.data(), text.size());
    return result;
}

bool tooShort(std::string_view password) {
    return unicode::graphemeCount(password) < shortestStrong;
}

// Only lowers a grade: a short password scoring 4 drops to weakScore, while one already weak keeps
// its more specific hint. The guesses stay as estimated.
Strength judged(Strength estimate, bool tooShort) {
    if (tooShort && estimate.score > weakScore) {
        estimate.score = weakScore;
        estimate.hint = Message::strengthTooShort;
    }
    return estimate;
}

std::vector<std::string> wordsOf(std::string_view title, std::string_view user,
                                 std::string_view url) {
    std::vector<std::string> words;
    addWord(words, unicode::lowercase(title));
    addWord(words, unicode::lowercase(user));
    std::string lowerUser = unicode::lowercase(user);
    addWord(words, std::string_view(lowerUser).substr(0, lowerUser.find('@')));
    std::string host = unicode::lowercase(hostOf(url));
    addWord(words, host);
    // The labels before the top-level domain ("com" would flag "welcome").
    size_t topLevel = host.rfind('.');
    std::string_view rest = topLevel == std::string::npos
                                ? std::string_view()
                                : std::string_view(host).substr(0, topLevel);
    while (!rest.empty()) {
        size_t dot = rest.find('.');
        std::string_view label = rest.substr(0, dot);
        if (label != "www") {
            addWord(words, label);
        }
        rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot + 1);
    }
    return words;
}

}  // namespace strength
