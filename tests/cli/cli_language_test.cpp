// vault-cli's texts: the catalogue's messages said in the locale's language
// (Russian exactly as the catalogue has them), the item card, and the filling
// of placeholders. The language is chosen once per process, so each language
// runs as its own ctest (CLI_TEST_LANGUAGE).

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/item_card.h"
#include "cli/language.h"
#include "cli/message_words.h"
#include "format/messages.h"

using nlohmann::json;

namespace {

// Tells which set of expected texts applies; anything but "ru", or no variable at all, means
// English.
bool russian() {
    const char* language = std::getenv("CLI_TEST_LANGUAGE");
    return language && std::string(language) == "ru";
}

bool hasCyrillic(const std::string& text) {
    // Cyrillic letters start with the UTF-8 lead bytes 0xD0 and 0xD1.
    return text.find('\xD0') != std::string::npos || text.find('\xD1') != std::string::npos;
}

class CliLanguage : public testing::Test {
  protected:
    // Runs once before the suite's first test, so the language is settled before a text is asked
    // for.
    static void SetUpTestSuite() { useLocaleLanguage(VAULT_LOCALE_DIR); }
};

TEST_F(CliLanguage, EveryCatalogueMessageInTheLocalesLanguage) {
    // Goes through the codes by number from 0 to unexpected, so a code placed after unexpected
    // would not be checked.
    for (int i = 0; i <= static_cast<int>(Message::unexpected); ++i) {
        const auto code = static_cast<Message>(i);
        const std::string words = messageWords(code, "503");
        if (russian()) {
            EXPECT_EQ(words, messageText(code, "503")) << englishPattern(code);
        } else {
            EXPECT_FALSE(hasCyrillic(words)) << words;
            // The "503" fills the placeholder where a message has one; no bare {} may be left
            // over.
            EXPECT_EQ(words.find("{}"), std::string::npos) << words;
        }
    }
    // The hub's own words pass through unchanged in either language.
    EXPECT_EQ(messageWords(Message::hubSaid, "slow down"), "slow down");
}

TEST_F(CliLanguage, FillTakesValuesInOrder) {
    EXPECT_EQ(fill("{} ({} s left)", {"123 456", "7"}), "123 456 (7 s left)");
    // A value without a placeholder is dropped, and a placeholder without a value stays as it is.
    EXPECT_EQ(fill("no slot", {"x"}), "no slot");
    EXPECT_EQ(fill("{}-{}", {"only"}), "only-{}");
}

// The updated time is in milliseconds: 1797449708922 falls at 19:35:08 UTC, which the card cuts to
// 19:35.
const json loginItem = {{"t", "login"},        {"id", "abc"},
                        {"title", "Mail"},     {"user", "ann"},
                        {"pass", "p@ss"},      {"url", "https://mail.example.org"},
                        {"notes", "one\ntwo"}, {"updated", 1797449708922}};

TEST_F(CliLanguage, LoginCardHidesThePasswordUnlessRevealed) {
    // The card shows local time, so the zone is fixed first; tzset makes the C library read the
    // changed TZ.
    setenv("TZ", "UTC0", 1);
    tzset();
    const std::string hidden = itemCard(loginItem, std::nullopt, false);
    const std::string shown = itemCard(loginItem, std::nullopt, true);
    EXPECT_EQ(hidden.find("p@ss"), std::string::npos) << hidden;
    EXPECT_NE(shown.find("p@ss"), std::string::npos) << shown;
    if (russian()) {
        // The values line up by characters, not bytes: the longest label has 16 characters and two
        // spaces follow it, though a Cyrillic letter takes two bytes.
        EXPECT_EQ(hidden,
                  "Mail\n"
                  "  Тип               Логин\n"
                  "  Имя пользователя  ann\n"
                  "  Пароль            ******** (покажет --reveal)\n"
                  "  Сайт              https://mail.example.org\n"
                  "  Заметки           one\n"
                  "                    two\n"
                  "  Изменено          2026-12-16 19:35\n"
                  "  Id                abc\n");
    } else {
        EXPECT_EQ(hidden,
                  "Mail\n"
                  "  Type       Login\n"
                  "  User name  ann\n"
                  "  Password   ******** (--reveal shows it)\n"
                  "  Site       https://mail.example.org\n"
                  "  Notes      one\n"
                  "             two\n"
                  "  Changed    2026-12-16 19:35\n"
                  "  Id         abc\n");
    }
    // Local time: three hours east of UTC.
    setenv("TZ", "XYZ-3", 1);
    // A POSIX TZ offset is what is added to local time to get UTC, so -3 means three hours ahead:
    // 19:35 becomes 22:35.
    tzset();
    EXPECT_NE(itemCard(loginItem, std::nullopt, false).find("2026-12-16 22:35"), std::string::npos);
}

TEST_F(CliLanguage, CodeCardAndJson) {
    // There is no title here, so the issuer heads the card.
    const json code = {{"t", "totp"},
                       {"id", "c1"},
                       {"issuer", "Acme"},
                       {"account", "ann"},
                       {"secret", "JBFHX9CSUMMI2IFV"}};
    const std::string card = itemCard(code, CodeNow{"123456", 7}, false);
    EXPECT_NE(card.find(russian() ? "123 456 (ещё 7 с)" : "123 456 (7 s left)"), std::string::npos)
        << card;
    EXPECT_EQ(card.find("JBFHX9CSUMMI2IFV"), std::string::npos) << card;
    EXPECT_TRUE(card.starts_with("Acme\n")) << card;

    const json hidden = itemJson(code, CodeNow{"123456", 7}, false);
    EXPECT_FALSE(hidden.contains("secret"));
    // The JSON keeps the six digits together, where the card splits them as 123 456.
    EXPECT_EQ(hidden["code"], "123456");
    EXPECT_EQ(hidden["remaining"], 7);
    EXPECT_EQ(itemJson(code, std::nullopt, true)["secret"], "JBFHX9CSUMMI2IFV");
    EXPECT_FALSE(itemJson(loginItem, std::nullopt, false).contains("pass"));
}

}  // namespace
