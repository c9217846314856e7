// A site's home page and icon bytes as downloaded, and a domain as the page
// asks for it.

#include "fuzz_input.h"
#include "icons/favicons.h"
#include "icons/site_patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = textOf(data, size);
    favicons::iconHrefs(text);
    favicons::checkedDomain(text);
    favicons::mime(text);
    return 0;
}
