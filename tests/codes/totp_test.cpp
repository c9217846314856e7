/*
 * Checks one-time codes from secret text to digits, and the reading of otpauth links into JSON
 * items. Secrets reach totp::code as base32 text, so raw test keys pass through encode32 first,
 * and the moment is an argument built by at(), which keeps the results independent of the clock.
 * Expected values come from the RFC's table, from relations between two calls, and from the
 * oathtool program where it is installed. The parse tests need no clock: they compare the fields
 * of the returned item, or expect no item for an unusable link.
 */
#include "codes/totp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace {

using Seconds = std::chrono::duration<double>;

// Takes a double so that a test can place a moment just before a step (29.999) or far outside the
// range of a 64-bit counter (-1e30).
totp::Time at(double seconds) {
    return totp::Time(Seconds(seconds));
}

// Writes unpadded base32, which totp::base32 accepts. The byte 0x66 (01100110) gives 01100 = 12,
// 'M', then the left-over 110 is filled with zeros to 11000 = 24, 'Y', so the result is "MY".
std::string encode32(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    // The unsigned type matters: a negative char would be sign-extended and its one bits would
    // overwrite the bits still waiting in the buffer.
    for (unsigned char c : bytes) {
        // Bits already written are left in place and drift off the top. At most 4 unwritten bits
        // meet 8 new ones, so the 12 that count fit easily, and the & 31 below hides the rest.
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // Between 1 and 4 bits can remain here; without this step the last byte would be cut short for
    // lengths that are not a multiple of 5.
    if (bits > 0)
        out += alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

// Converts each char to its value modulo 256, so '\xDE' becomes 0xDE even where char is signed.
std::vector<uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(TotpBase32, DecodesLenientForms) {
    const auto plain = totp::base32("JBFHX9CSUMMI2IFV");
    ASSERT_TRUE(plain);
    // 16 characters of 5 bits are 80 bits, hence exactly 10 bytes with nothing left over.
    EXPECT_EQ(*plain, bytesOf("Hello!\xDE\xAD\xBE\xEF"));
    // Case, spaces, dashes and '=' make no difference to the decoded bytes, and '=' is skipped
    // even at the front or in the middle.
    for (const char* form : {"jbswy3dpehpk3pxp", "JBSW Y3DP EHPK 3PXP", "JBSW-Y3DP-EHPK-3PXP",
                             "JBFHX9CSUMMI2IFV====", "=JBS=WY3DPEHPK3PXP"}) {
        EXPECT_EQ(totp::base32(form), plain) << form;
    }
}

TEST(TotpBase32, RejectsForeignCharactersAndEmptyResults) {
    // The digits 0, 1, 8 and 9 are not in the base32 alphabet. "A" holds 5 bits, too few for a
    // byte, and "  --==" holds skipped characters alone; both count as failures, not as an empty
    // key.
    for (const char* bad : {"JBSWY3DP0", "JBSWY3DP1", "JBSWY3DP8", "JBSWY3DP9", "JBSW!Y3DP", "",
                            "A", "  --==", "AB\xC3\xA9"}) {
        EXPECT_FALSE(totp::base32(bad)) << bad;
    }
    // Two characters carry 10 bits: one byte, with the 2 spare bits dropped. Eight characters
    // carry 40 bits, which is 5 bytes.
    EXPECT_EQ(totp::base32("AB")->size(), 1u);
    EXPECT_EQ(totp::base32("ABCDEFGH")->size(), 5u);
}

// RFC 6238 Appendix B: 8 digits, period 30, the ASCII seeds of each algorithm.
TEST(TotpCode, MatchesRfc6238Vectors) {
    // The seeds are 20, 32 and 64 bytes long, the digest sizes of the three hashes, so each column
    // of the table needs its own secret.
    const std::string sha1 = "12345678901234567890";
    const std::string sha256 = sha1 + "123456789012";
    const std::string sha512 = sha1 + sha1 + sha1 + "1234";
    struct Row {
        double time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    // 1111111109 and 1111111111 lie on both sides of a step: divided by 30 they give the counters
    // 37037036 and 37037037. The last time is larger than 32 bits can hold.
    const Row rows[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(totp::code(encode32(sha1), 8, 30, "SHA1", at(row.time)), row.sha1) << row.time;
        EXPECT_EQ(totp::code(encode32(sha256), 8, 30, "SHA256", at(row.time)), row.sha256);
        EXPECT_EQ(totp::code(encode32(sha512), 8, 30, "SHA512", at(row.time)), row.sha512);
    }
}

TEST(TotpCode, AlgorithmNamesAndLimits) {
    // The key is the same for the whole test, so a difference between two codes comes from the
    // other arguments.
    const auto secret = encode32(std::string(64, 'k'));
    const auto sha1 = totp::code(secret, 8, 30, "SHA1", at(59));
    const auto sha512 = totp::code(secret, 8, 30, "SHA512", at(59));
    ASSERT_TRUE(sha1 && sha512);
    EXPECT_NE(sha1, sha512);
    // The name is matched without regard to case. A spelling it does not know, such as "SHA-512"
    // with a dash, or an empty name, falls back to SHA1 and is not an error.
    EXPECT_EQ(totp::code(secret, 8, 30, "sha512", at(59)), sha512);
    EXPECT_EQ(totp::code(secret, 8, 30, "SHA-512", at(59)), sha1);
    EXPECT_EQ(totp::code(secret, 8, 30, "", at(59)), sha1);

    // Unlike an unknown algorithm, a digit count outside 6 to 8, a period of zero or less, or an
    // undecodable secret gives no code.
    EXPECT_FALSE(totp::code(secret, 5, 30, "SHA1", at(59)));
    EXPECT_FALSE(totp::code(secret, 9, 30, "SHA1", at(59)));
    EXPECT_FALSE(totp::code(secret, 6, 0, "SHA1", at(59)));
    EXPECT_FALSE(totp::code(secret, 6, -30, "SHA1", at(59)));
    EXPECT_FALSE(totp::code("not base32!", 6, 30, "SHA1", at(59)));
    EXPECT_EQ(totp::code(secret, 7, 30, "SHA1", at(59))->size(), 7u);
}

TEST(TotpCode, TimesBefore1970UseCounterZero) {
    const auto secret = encode32("12345678901234567890");
    const auto zero = totp::code(secret, 8, 30, "SHA1", at(0));
    // Negative times are held at counter 0, where rounding down would give -1. The value -1e30
    // also checks that the limit applies to numbers no 64-bit integer can hold.
    EXPECT_EQ(totp::code(secret, 8, 30, "SHA1", at(-1)), zero);
    EXPECT_EQ(totp::code(secret, 8, 30, "SHA1", at(-1e30)), zero);
    // The counter is rounded down: 29.999 / 30 is still step 0, and exactly 30 begins step 1.
    EXPECT_EQ(totp::code(secret, 8, 30, "SHA1", at(29.999)), zero);
    EXPECT_NE(totp::code(secret, 8, 30, "SHA1", at(30)), zero);
}

TEST(TotpCode, PadsWithLeadingZeros) {
    // The RFC vector at 1111111109 s truncates to 7081804 (eight digits: "07081804").
    const auto secret = encode32("12345678901234567890");
    EXPECT_EQ(totp::code(secret, 8, 30, "SHA1", at(1111111109)), "07081804");
    // A shorter code keeps the low digits of the same number: 7081804 modulo 1000000 is 81804,
    // padded to "081804".
    EXPECT_EQ(totp::code(secret, 7, 30, "SHA1", at(1111111109)), "7081804");
    EXPECT_EQ(totp::code(secret, 6, 30, "SHA1", at(1111111109)), "081804");
}

// oathtool is an independent implementation; it agrees on a table of random
// secrets, times, periods, digit counts and algorithms.
TEST(TotpCode, AgreesWithOathtool) {
    if (!std::filesystem::exists("/usr/bin/oathtool"))
        GTEST_SKIP() << "oathtool not installed";
    // The fixed seed repeats the same table on each run, so a failure can be reproduced. Adding,
    // removing or reordering a draw below changes the rows that follow it.
    std::mt19937_64 random(20261216);
    const char* algos[] = {"SHA1", "SHA256", "SHA512"};
    for (int i = 0; i < 30; ++i) {
        // Gives 10 to 49 bytes, so the secrets cover various base32 remainders.
        std::string bytes(10 + random() % 40, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        const auto secret = encode32(bytes);
        const int digits = 6 + static_cast<int>(random() % 3);
        // The same i % 3 picks the algorithm, so the SHA1 rows use period 30 while the SHA256 and
        // SHA512 rows use 1 to 120 seconds.
        const int period = i % 3 == 0 ? 30 : 1 + static_cast<int>(random() % 120);
        // Reaches past the signed 32-bit limit, yet stays small enough for a double to hold the
        // whole second exactly.
        const auto time = static_cast<long long>(random() % 4000000000ULL);
        const char* algo = algos[i % 3];

        // The command is built from numbers, fixed names and base32 letters, so nothing in it
        // needs shell quoting. Passing -N with the time makes oathtool ignore the current clock.
        const auto command = "oathtool --totp=" + std::string(algo) + " -b -d " +
                             std::to_string(digits) + " -s " + std::to_string(period) + "s -N @" +
                             std::to_string(time) + " " + secret;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[32] = {};
        ASSERT_NE(fgets(line, sizeof line, pipe), nullptr) << command;
        pclose(pipe);
        std::string expected(line);
        // Drops the newline that fgets keeps. For a line of newlines alone, find_last_not_of
        // returns npos, and npos + 1 wraps to 0, which erases the whole string.
        expected.erase(expected.find_last_not_of('\n') + 1);

        EXPECT_EQ(totp::code(secret, digits, period, algo, at(static_cast<double>(time))), expected)
            << command;
    }
}

TEST(TotpRemaining, CountsDownToThePeriod) {
    // The first second of a period shows the full 30 and the last one shows 1: 1229.9 is 29.9 s
    // into its period, and the 0.1 s left counts as 1. A period of 0 gives 0, since there is
    // nothing to divide by.
    EXPECT_EQ(totp::remaining(30, at(1200)), 30);
    EXPECT_EQ(totp::remaining(30, at(1201)), 29);
    EXPECT_EQ(totp::remaining(30, at(1229.9)), 1);
    EXPECT_EQ(totp::remaining(60, at(1230)), 30);
    EXPECT_EQ(totp::remaining(0, at(1230)), 0);
}

// A link and the two label fields expected from it; an empty string means the field is present but
// blank.
struct LinkCase {
    const char* link;
    const char* issuer;
    const char* account;
};

TEST(TotpParse, TakesIssuerAndAccountFromLabelAndQuery) {
    // The first colon of the decoded label parts issuer from account, and an issuer parameter wins
    // even when it is empty. With one side empty, the other becomes the account. The label is
    // decoded twice: "ACME%2520Co" turns into "ACME%20Co", then "ACME Co". "100%25:x" turns into
    // "100%:x", whose second decoding fails, so both fields stay blank while the link is still
    // accepted.
    const LinkCase cases[] = {
        {"otpauth://totp/ACME:john@example.com?secret=JBFHX9CSUMMI2IFV", "ACME",
         "john@example.com"},
        {"otpauth://totp/ACME:john?secret=JBFHX9CSUMMI2IFV&issuer=Other", "Other", "john"},
        {"otpauth://totp/john?secret=JBFHX9CSUMMI2IFV", "", "john"},
        {"otpauth://totp/john?secret=JBFHX9CSUMMI2IFV&issuer=ACME", "ACME", "john"},
        {"otpauth://totp/:john?secret=JBFHX9CSUMMI2IFV", "", "john"},
        {"otpauth://totp/ACME:?secret=JBFHX9CSUMMI2IFV", "", "ACME"},
        {"otpauth://totp/ACME:john?secret=JBFHX9CSUMMI2IFV&issuer=", "", "john"},
        {"otpauth://totp/%20ACME%09:%20john%20?secret=JBFHX9CSUMMI2IFV", "ACME", "john"},
        {"otpauth://totp/A%3Ab:c?secret=JBFHX9CSUMMI2IFV", "A", "b:c"},
        {"otpauth://totp/ACME%2520Co:x?secret=JBFHX9CSUMMI2IFV", "ACME Co", "x"},
        {"otpauth://totp/100%25:x?secret=JBFHX9CSUMMI2IFV", "", ""},
        {"otpauth://totp/Caf%C3%A9:me?secret=JBFHX9CSUMMI2IFV", "Café", "me"},
        {"otpauth://totp?secret=JBFHX9CSUMMI2IFV", "", ""},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&issuer=A%26B+C", "A&B+C", "x"},
    };
    for (const auto& c : cases) {
        const auto item = totp::parse(c.link);
        ASSERT_TRUE(item) << c.link;
        EXPECT_EQ((*item)["issuer"], c.issuer) << c.link;
        EXPECT_EQ((*item)["account"], c.account) << c.link;
    }
}

TEST(TotpParse, FillsTheSevenFields) {
    const auto item = totp::parse(
        "  otpauth://totp/ACME:john?SECRET=first&Secret=jbsw%20y3dp-ehpk3pxp==&Digits=8&period=60"
        "&algorithm=sha256&image=x\r\n");
    ASSERT_TRUE(item);
    // Comparing the whole object also fails on an extra key, so the unknown image parameter must
    // leave no trace. Parameter names ignore case and the later secret replaces the first. Its
    // spaces go and its letters become capitals, but dashes and '=' stay.
    EXPECT_EQ(*item, nlohmann::json({{"t", "totp"},
                                     {"issuer", "ACME"},
                                     {"account", "john"},
                                     {"secret", "JBSWY3DP-EHPK3PXP=="},
                                     {"digits", 8},
                                     {"period", 60},
                                     {"algo", "SHA256"}}));
}

TEST(TotpParse, NumbersAndDefaults) {
    struct Case {
        const char* query;
        int digits;
        int period;
        const char* algo;
    };
    // Text that is not a whole number, or one too large, gives the default; "3O" ends in a letter.
    // One leading '+' is accepted, but a space or "+-" is not. Numbers are not checked for range
    // here: 10 digits or a period of 0 are kept, though totp::code returns nothing for such a
    // period.
    const Case cases[] = {
        {"", 6, 30, "SHA1"},
        {"&digits=abc&period=3O", 6, 30, "SHA1"},
        {"&digits=+7&period=-5", 7, -5, "SHA1"},
        {"&digits=10&period=0", 10, 0, "SHA1"},
        {"&digits=%207&period=+-5", 6, 30, "SHA1"},
        {"&digits=99999999999999999999", 6, 30, "SHA1"},
        {"&digits&period&algorithm", 6, 30, "SHA1"},
        {"&algorithm=Sha512", 6, 30, "SHA512"},
    };
    for (const auto& c : cases) {
        const auto link = std::string("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV") + c.query;
        const auto item = totp::parse(link);
        ASSERT_TRUE(item) << link;
        EXPECT_EQ((*item)["digits"], c.digits) << link;
        EXPECT_EQ((*item)["period"], c.period) << link;
        EXPECT_EQ((*item)["algo"], c.algo) << link;
    }
}

TEST(TotpParse, RejectsWhatIsNotATotpLink) {
    // The scheme is matched with its case, and "otpauth:totp" has no host because the slashes are
    // absent. With two secrets the last one decides, so the valid first does not save a link whose
    // second is "A". A raw space or broken escape fails the whole link.
    for (const char* text : {
             "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV",
             "OTPAUTH://totp/x?secret=JBFHX9CSUMMI2IFV",
             "https://totp/x?secret=JBFHX9CSUMMI2IFV",
             "otpauth://totp/x",
             "otpauth://totp/x?secret",
             "otpauth://totp/x?secret=",
             "otpauth://totp/x?secret=ABC1",
             "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&secret=A",
             "otpauth://totp/ACME Co:x?secret=JBFHX9CSUMMI2IFV",
             "otpauth://totp/x?secret=JBSW%ZZ",
             "otpauth://totp/%ZZ?secret=JBFHX9CSUMMI2IFV",
             "otpauth:totp/x?secret=JBFHX9CSUMMI2IFV",
             "just some text",
             "",
         }) {
        EXPECT_FALSE(totp::parse(text)) << text;
    }
}

}  // namespace
