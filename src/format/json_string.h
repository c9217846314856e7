#pragma once
// Text written as a JSON string exactly as the JSON library's compact dump
// writes it (bytes that are not UTF-8 replaced), for replies and lists that
// are written as text instead of being built as JSON values.
//
// Thread rules: a plain function, safe on any thread.

#include <string>
#include <string_view>

void appendJsonString(std::string& out, std::string_view text);
