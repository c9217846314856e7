#pragma once
// Reading of JSON text that comes from outside the process: page messages,
// hub replies, the vault file and sealed items. Parsing copes with any depth,
// but copying, comparing and writing a value recurse once per level, so a
// value nested a few hundred thousand levels deep would overflow the stack
// long after it was read. Every such text is read here, against one bound.
//
// Thread rules: plain functions, safe on any thread.

#include <string_view>

#include <nlohmann/json.hpp>

namespace format {

// The one depth bound of every JSON reader here: arrays and objects may nest
// this many levels. The vault's own data needs a handful, a hub request three;
// the bound only keeps recursion over a read value off the stack's end.
inline constexpr int maximumJsonDepth = 64;

struct OutsideJson {
    // Discarded when the text is not one JSON value. When `tooDeep`, the value
    // with everything below the bound left out, so that a caller can still
    // answer a message by its id.
    nlohmann::json value;
    bool tooDeep = false;

    bool ok() const { return !tooDeep && !value.is_discarded(); }
};

OutsideJson readOutsideJson(std::string_view text);

// The value of readOutsideJson, or a discarded value unless it is ok.
nlohmann::json parseOutsideJson(std::string_view text);

}  // namespace format
