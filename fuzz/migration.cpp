// The payload of an otpauth-migration:// link as raw protobuf bytes, put into
// a link as a phone would: the generated reader and what is made of each entry.

#include <nlohmann/json.hpp>

#include "format/base64.h"
#include "fuzz_input.h"
#include "transfer/migration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string link =
        "otpauth-migration://offline?data=" + base64Encode(std::span<const uint8_t>(data, size));
    try {
        transfer::MigrationPart part = transfer::readMigrationLink(link);
        if (part.index < 0 || part.index >= part.size) {
            __builtin_trap();
        }
        for (const nlohmann::json& item : part.found.items) {
            item.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        }
    } catch (const VaultError&) {
    }
    return 0;
}
