/*
 * Checks which time a saved login gets for its last password change. stampPasswordChange compares
 * the item with its previous version, if there is one, and writes passChanged into the item
 * itself. The expected time depends on whether the password differs and which earlier times are
 * known.
 */
#include "health/password_age.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vault/plain_item.h"

namespace {

using nlohmann::json;

PlainItem stored(const json& item) {
    return PlainItem(item.dump(), item);
}

TEST(PasswordAge, OnlyAChangedPasswordMovesTheTime) {
    const int64_t now = 5000;
    const json before = {{"t", "login"}, {"pass", "old"}, {"passChanged", 1000}};
    const json legacy = {{"t", "login"}, {"pass", "old"}};
    // The times are all different, so the result shows its source: 1000 was stored before, 2000 is
    // the previous update, 4000 a value claimed by the item, and 5000 the present. An unchanged
    // password keeps 1000 even if the item claims 4000.
    struct Case {
        const char* what;
        json item;
        std::optional<json> previous;
        std::optional<int64_t> previousUpdated;
        int64_t expected;
    } cases[] = {
        {"new password",
         {{"t", "login"}, {"pass", "new"}, {"passChanged", 1000}},
         before,
         2000,
         now},
        {"same password, other edits",
         {{"t", "login"}, {"pass", "old"}, {"title", "x"}},
         before,
         2000,
         1000},
        {"same password, forged time",
         {{"t", "login"}, {"pass", "old"}, {"passChanged", 4000}},
         before,
         2000,
         1000},
        {"same password, stored without a time",
         {{"t", "login"}, {"pass", "old"}},
         legacy,
         2000,
         2000},
        {"new login", {{"t", "login"}, {"pass", "x"}}, std::nullopt, std::nullopt, now},
        {"new login bringing its time",
         {{"t", "login"}, {"pass", "x"}, {"passChanged", 300}},
         std::nullopt,
         std::nullopt,
         300},
        {"new login with a time ahead",
         {{"t", "login"}, {"pass", "x"}, {"passChanged", 9000}},
         std::nullopt,
         std::nullopt,
         now},
    };
    for (Case& c : cases) {
        // Holds the earlier version for as long as the call uses its address; a null pointer
        // stands for a new item.
        std::optional<PlainItem> previous;
        if (c.previous) {
            previous = stored(*c.previous);
        }
        health::stampPasswordChange(c.item, previous ? &*previous : nullptr, c.previousUpdated,
                                    now);
        EXPECT_EQ(c.item["passChanged"], c.expected) << c.what;
    }

    // The item's type decides, not its fields: a note with a "pass" entry gets no time.
    json note = {{"t", "note"}, {"pass", "x"}};
    health::stampPasswordChange(note, nullptr, std::nullopt, now);
    EXPECT_FALSE(note.contains("passChanged"));
}

}  // namespace
