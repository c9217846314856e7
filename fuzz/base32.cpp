// Base32 secrets as pasted by a person or read from a link, then a code made
// from whatever decodes.

#include "codes/totp.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = textOf(data, size);
    auto bytes = totp::base32(text);
    if (bytes && bytes->empty()) {
        __builtin_trap();  // "none when no byte results"
    }
    auto code = totp::code(text, 8, 30, "SHA512", totp::Time{});
    if (code.has_value() != bytes.has_value() || (code && code->size() != 8)) {
        __builtin_trap();
    }
    return 0;
}
