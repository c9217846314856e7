/*
 * Builds the JSON text of a code list by hand in one string, keys in alphabetical order.
 */
#include "vault/current_code.h"

#include "format/json_string.h"

std::string codesJson(std::span<const CurrentCode> codes) {
    std::string out = "[";
    out.reserve(codes.size() * 112 + 2);
    for (const CurrentCode& code : codes) {
        // A length of 1 is the bare opening bracket, so a comma goes before each object but the
        // first.
        if (out.size() > 1) {
            out += ',';
        }
        out += R"({"code":)";
        appendJsonString(out, code.code);
        out += R"(,"id":)";
        appendJsonString(out, code.id);
        out += R"(,"next":)";
        appendJsonString(out, code.next);
        out += R"(,"period":)";
        out += std::to_string(code.period);
        out += R"(,"remaining":)";
        out += std::to_string(code.remaining);
        out += '}';
    }
    out += ']';
    return out;
}
