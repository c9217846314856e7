/*
 * Checks the JSON text a failed answer becomes for the page, with the code's name and its words.
 */
#include "bridge/page_failure.h"

#include <gtest/gtest.h>

TEST(PageFailure, CarriesTheCodesNameBesideTheWords) {
    struct Case {
        VaultError error;
        std::string text;
    };
    // hubSaid takes its words from the second argument, with quotes escaped; the other codes bring
    // their own, and Cyrillic stays plain UTF-8.
    const Case cases[] = {
        {VaultError(Message::wrongMasterPassword),
         R"({"code":"wrongMasterPassword","text":"Неверный мастер-пароль"})"},
        {VaultError(Message::hubSaid, "quota \"full\""),
         R"({"code":"hubSaid","text":"quota \"full\""})"},
        // The hub's own words may be anything: text that is not UTF-8 is replaced.
        {VaultError(Message::hubSaid, "\xff"), R"({"code":"hubSaid","text":"�"})"},
        {VaultError(Message::unknownMethod), R"({"code":"unknownMethod","text":"unknown method"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageFailure(Answer::failure(c.error)), c.text);
    }
}
