// Differential: the vault's fast item readers must give exactly what the JSON
// library gives for the same text, including "not JSON", within the nesting
// bound of outside JSON (deeper text is "not JSON" to both): the tree reader,
// and the item reader that keeps text already in the library's compact form.

#include <nlohmann/json.hpp>

#include "format/compact_json.h"
#include "format/json_reader.h"
#include "format/outside_json.h"
#include "fuzz_input.h"
#include "vault/plain_item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = textOf(data, size);
    nlohmann::json fast = readJson(text);
    nlohmann::json reference = format::parseOutsideJson(text);
    if (fast.is_discarded() != reference.is_discarded() ||
        (!reference.is_discarded() && fast != reference)) {
        __builtin_trap();
    }
    const bool isObject = reference.is_object();
    if (compact::isCompactObject(text) && (!isObject || reference.dump() != text)) {
        __builtin_trap();
    }
    std::optional<PlainItem> item = PlainItem::read(text);
    if (item.has_value() != isObject || (item && item->text() != reference.dump())) {
        __builtin_trap();
    }
    return 0;
}
