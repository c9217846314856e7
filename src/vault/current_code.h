#pragma once
// CurrentCode: the code a one-time-code item shows now and the one that
// follows it, as the page asks for them every second, and the JSON text of a
// list of them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct CurrentCode {
    std::string_view id;  // a view of the vault's entry, valid until the vault changes
    std::string code;
    std::string next;       // the code of the period after this one
    int64_t remaining = 0;  // whole seconds until the code changes
    int64_t period = 0;
};

// A JSON array of {"code", "id", "next", "period", "remaining"} objects, exactly as
// the JSON library's compact dump of those objects writes it.
std::string codesJson(std::span<const CurrentCode> codes);
