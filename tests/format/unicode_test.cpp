/*
 * Checks that graphemes are counted as a reader sees them, not as bytes or code points, and that
 * case mapping and NFKC may change a text's length.
 */
#include "format/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, CountsGraphemesAndMapsCaseWithoutLocale) {
    struct Case {
        const char* text;
        size_t count;
    } cases[] = {
        {"", 0},
        {"abcdefgh", 8},
        {"\U0001F600\U0001F600\U0001F600", 3},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // one family emoji
        {"e\u0301e\u0301", 2},
        {"\U0001F1F7\U0001F1FA", 1},  // one flag
        {"\u043F\u0430\u0440\u043E\u043B\u044C", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unicode::graphemeCount(c.text), c.count) << c.text;
    }
    EXPECT_EQ(unicode::lowercase("ADMIN@I.COM \u0130\u0412"), "admin@i.com i\u0307\u0432");
    EXPECT_EQ(unicode::uppercase("sha512 stra\u00DFe \u0439"), "SHA512 STRASSE \u0419");
    EXPECT_EQ(unicode::nfkc("\uFB01\u2460"), "fi1");
}

}  // namespace
