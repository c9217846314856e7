/*
 * Chooses the time stored as a login's last password change by comparing the new item with the
 * stored one.
 */
#include "health/password_age.h"

#include <nlohmann/json.hpp>

#include "format/json_fields.h"
#include "format/vault_item.h"
#include "vault/plain_item.h"

namespace health {

void stampPasswordChange(nlohmann::json& item, const PlainItem* previous,
                         std::optional<int64_t> previousUpdated, int64_t now) {
    using namespace format::item;
    if (!item.is_object() || format::textField(item, typeKey) != loginType) {
        return;
    }
    int64_t given = format::integerField(item, passwordChangedKey, 0);
    int64_t stamp = now;
    if (previous) {
        // Over a stored item, the time the new item brings is ignored, so an edit cannot shift the
        // password's age; a changed password keeps the `now` set above.
        if (format::textField(item, passwordKey) == previous->field(passwordKey)) {
            stamp = previous->integer(passwordChangedKey).value_or(previousUpdated.value_or(now));
        }
    } else if (given > 0 && given <= now) {
        stamp = given;
    }
    item[passwordChangedKey] = stamp;
}

}  // namespace health
