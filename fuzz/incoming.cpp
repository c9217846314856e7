// Files a person imports: format detection and every reader behind it (CSV,
// the JSON and XML exports, lists of otpauth:// and otpauth-migration://
// links). Whatever comes in, the items that come out are ones the vault
// saves: objects of a known type, text that is UTF-8, codes whose secret
// decodes, password changes at a time.

#include <nlohmann/json.hpp>

#include "codes/totp.h"
#include "fuzz_input.h"
#include "platform/qr_reader.h"
#include "transfer/read_incoming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    transfer::Incoming found;
    try {
        found = transfer::readIncoming({{"fuzz", std::string(textOf(data, size))}},
                                       platform::QrReader());
    } catch (const VaultError&) {
        return 0;
    }
    for (const nlohmann::json& item : found.items) {
        const std::string type = item.value("t", "");
        if (type != "login" && type != "note" && type != "totp") {
            __builtin_trap();
        }
        item.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        if (type == "totp" && !totp::base32(item.value("secret", ""))) {
            __builtin_trap();
        }
        // A kept password change is a time after 1970, on logins only.
        if (auto changed = item.find("passChanged");
            changed != item.end() &&
            (type != "login" || !changed->is_number_integer() || changed->get<int64_t>() <= 0)) {
            __builtin_trap();
        }
    }
    found.summary().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return 0;
}
