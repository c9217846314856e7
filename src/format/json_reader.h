#pragma once
// Reading of item JSON when the vault opens. Unlocking parses every item, so
// the common shapes (objects and arrays of short text, small integers and
// literals, as the vault itself writes them) go through a fast reader; any
// other input (floats, \u escapes, huge integers, anything malformed) is
// handed to the bounded reader of outside JSON, so the result is always
// exactly nlohmann's for text within its nesting bound.

#include <nlohmann/json.hpp>
#include <string_view>

// The parsed value, or a discarded value for text that is not one JSON value
// or nests deeper than format::maximumJsonDepth.
nlohmann::json readJson(std::string_view text);
