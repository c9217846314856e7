// Differential: the vault's fast item reader must give exactly what the JSON
// library gives for the same text, including "not JSON".

#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "vault/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = textOf(data, size);
    nlohmann::json fast = readJson(text);
    nlohmann::json reference = nlohmann::json::parse(text, nullptr, false);
    if (fast.is_discarded() != reference.is_discarded() ||
        (!reference.is_discarded() && fast != reference)) {
        __builtin_trap();
    }
    return 0;
}
