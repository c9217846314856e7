// otpauth:// links pasted by a person or read from a QR code, and the URI
// reader under them.

#include <nlohmann/json.hpp>

#include "codes/totp.h"
#include "format/uri.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = textOf(data, size);
    if (auto uri = Uri::parse(text)) {
        uri->queryItems();
    }
    if (auto item = totp::parse(text)) {
        // The fields go straight into an item, which must be writable JSON.
        item->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
    return 0;
}
