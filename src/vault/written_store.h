#pragma once
// The fast path of reading the vault file: the store in exactly the form
// encodeStored writes (keys in its order, no white space, strings without
// escapes, integers of at most 18 digits), read without a JSON library. Any
// other form gives none, and decodeStored then reads the text as JSON; where
// this reader gives a store, it is the one that reading gives.
//
// Thread rules: a plain function, safe on any thread.

#include <optional>
#include <string_view>

#include "vault/records.h"

std::optional<Stored> readWrittenStore(std::string_view text);
