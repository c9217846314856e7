#pragma once
// When a login's password last changed, kept in the item as "passChanged"
// (format::item::passwordChangedKey: milliseconds since 1970, an optional
// integer): the health report counts a password's age from it, so that editing
// a title or a note does not make an old password look new.

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

class PlainItem;

namespace health {

// Sets "passChanged" in `item`, about to be saved at `now` over `previous`
// (the stored item and its last change time, none for a new item):
// - a login whose password differs from the stored one's: now;
// - the same password: the stored item's time, or the stored item's last
//   change when it has none (what the report counted from until now);
// - a new login: the time it brings (an import that kept it), else now.
// Items of other types are left as they are.
void stampPasswordChange(nlohmann::json& item, const PlainItem* previous,
                         std::optional<int64_t> previousUpdated, int64_t now);

}  // namespace health
