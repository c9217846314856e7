/*
 * Exercises the URI parser with texts that must split into parts and texts that must give nothing,
 * then the decoding of query items and of escapes. Parsing decodes the host but leaves path and
 * query as written, so an escaped delimiter is not taken for a real one; queryItems decodes names
 * and values later.
 */
#include "format/uri.h"

#include <gtest/gtest.h>

namespace {

TEST(Uri, SplitsTheParts) {
    // %6F is "o", so the host reads "totp", without the user part or the port. The path keeps %2F,
    // which still differs from a real slash.
    const auto uri = Uri::parse("otpauth://user:pw@t%6Ftp:8080/a%2Fb/c?x=1&y#frag/?");
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->scheme, "otpauth");
    EXPECT_EQ(uri->host, "totp");
    EXPECT_EQ(uri->path, "/a%2Fb/c");
    EXPECT_EQ(uri->query, "x=1&y");
    EXPECT_EQ(uri->fragment, "frag/?");

    const auto bare = Uri::parse("mailto:someone@example.com");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->host);
    EXPECT_EQ(bare->path, "someone@example.com");
    EXPECT_FALSE(bare->query);

    const auto ipv6 = Uri::parse("http://[::1]:80/");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host, "[::1]");
}

TEST(Uri, RejectsWhatTheGrammarDoesNotAllow) {
    for (const char* text : {
             "",
             "no scheme here",
             "1otp://x",
             ":x",
             "otp auth://x",
             "otpauth://totp/a b",
             "otpauth://totp/a?b=c d",
             "otpauth://totp/%4",
             "otpauth://totp/%G0",
             "otpauth://to^tp/",
             "otpauth://totp:80x/",
             "otpauth://[::1/",
             "otpauth://totp/#a#b",
             "otpauth://totp/\xC3\xA9",
             "otpauth://totp/a\"b",
         }) {
        EXPECT_FALSE(Uri::parse(text)) << text;
    }
}

TEST(Uri, QueryItemsDecodeNamesAndValues) {
    const auto uri = Uri::parse("x:/?a=1&B%20c=%2B+&novalue&=empty&bad=%FF&&d=x=y");
    ASSERT_TRUE(uri);
    const auto items = uri->queryItems();
    // The empty piece between the two "&" counts as an item, which makes seven. "%2B+" gives "++"
    // because a plus is not read as a space, and "d=x=y" splits at its first "=".
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].name, "a");
    EXPECT_EQ(items[0].value, "1");
    EXPECT_EQ(items[1].name, "B c");
    EXPECT_EQ(items[1].value, "++");
    EXPECT_EQ(items[2].name, "novalue");
    EXPECT_FALSE(items[2].value);
    EXPECT_EQ(items[3].name, "");
    EXPECT_EQ(items[3].value, "empty");
    EXPECT_EQ(items[4].name, "bad");
    EXPECT_FALSE(items[4].value);
    EXPECT_EQ(items[5].name, "");
    EXPECT_FALSE(items[5].value);
    EXPECT_EQ(items[6].value, "x=y");
}

TEST(Uri, PercentDecodeNeedsWellFormedEscapesAndUtf8) {
    EXPECT_EQ(Uri::percentDecode("a%20b%C3%A9%25"), "a b\xC3\xA9%");
    // %C3 lacks its second byte, %C0%AF is an overlong slash, %ED%A0%80 a surrogate, and
    // %F4%90%80%80 lies past U+10FFFF.
    for (const char* bad : {"%", "%2", "%zz", "%C3", "%C0%AF", "%ED%A0%80", "%F4%90%80%80"}) {
        EXPECT_FALSE(Uri::percentDecode(bad)) << bad;
    }
}

}  // namespace
