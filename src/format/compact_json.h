#pragma once
// Checks of JSON text the vault wrote itself, so that it can be kept as it is
// instead of being read into a tree and written again. Items are sealed as
// the JSON library's compact dump and the store as encodeStored writes it;
// text in any other form is left to the JSON library, so these checks may
// say no to valid JSON but never yes to text the library would read or
// write differently.
//
// Thread rules: plain functions, safe on any thread.

#include <cstddef>
#include <string_view>

namespace compact {

// The end (just past the closing quote) of the string that opens at
// text[pos], when it is written as the compact dump writes strings: valid
// UTF-8, no raw control characters, and only the escapes the dump makes.
// npos otherwise. `escaped` is set when the string holds an escape.
size_t stringEnd(std::string_view text, size_t pos, bool& escaped);

// The end of the integer that starts at text[pos] when it is written as the
// dump writes it (an optional "-", no leading zero, no "-0") with at most 18
// digits, so that it fits both 64-bit integer types; npos otherwise.
size_t integerEnd(std::string_view text, size_t pos);

// True when `text` is one JSON object exactly as the compact dump of its own
// parsed value writes it: no white space, the keys of each object without
// escapes and in strictly increasing byte order (so none repeats), strings
// and integers as above, no floats, nesting within format::maximumJsonDepth.
bool isCompactObject(std::string_view text);

}  // namespace compact
