// Differential: the vault's fast item reader must give exactly what the JSON
// library gives for the same text, including "not JSON", within the nesting
// bound of outside JSON (deeper text is "not JSON" to both).

#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "platform/outside_json.h"
#include "vault/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = textOf(data, size);
    nlohmann::json fast = readJson(text);
    nlohmann::json reference = platform::parseOutsideJson(text);
    if (fast.is_discarded() != reference.is_discarded() ||
        (!reference.is_discarded() && fast != reference)) {
        __builtin_trap();
    }
    return 0;
}
