#include "health/password_age.h"

#include <nlohmann/json.hpp>

#include "format/json_fields.h"
#include "vault/plain_item.h"

namespace health {

void stampPasswordChange(nlohmann::json& item, const PlainItem* previous,
                         std::optional<int64_t> previousUpdated, int64_t now) {
    if (!item.is_object() || format::textField(item, "t") != "login") {
        return;
    }
    int64_t given = format::integerField(item, passChangedKey, 0);
    int64_t stamp = now;
    if (previous) {
        if (format::textField(item, "pass") == previous->field("pass")) {
            stamp = previous->integer(passChangedKey).value_or(previousUpdated.value_or(now));
        }
    } else if (given > 0 && given <= now) {
        stamp = given;
    }
    item[passChangedKey] = stamp;
}

}  // namespace health
