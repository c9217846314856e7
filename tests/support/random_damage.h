#pragma once
// Damages a text the way a broken disk or a careless editor would: one to
// three characters inserted, removed or replaced, taken from `alphabet`.

#include <random>
#include <string>
#include <string_view>

inline void damageRandomly(std::string& text, std::mt19937& random, std::string_view alphabet) {
    for (int e = 0, edits = 1 + static_cast<int>(random() % 3); e < edits; ++e) {
        size_t at = random() % (text.size() + 1);
        char c = alphabet[random() % alphabet.size()];
        switch (random() % 3) {
            case 0:
                text.insert(at, 1, c);
                break;
            case 1:
                if (at < text.size()) {
                    text.erase(at, 1);
                }
                break;
            default:
                if (at < text.size()) {
                    text[at] = c;
                }
        }
    }
}
