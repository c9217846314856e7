// Image files a person picks for "add from QR code".

#include "fuzz_input.h"
#include "platform/qr_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::QrReader().readImage(textOf(data, size));
    return 0;
}
