#pragma once
// The catalogue's messages in the command line's language. The catalogue's
// own words are Russian, and the page shows them as they are; the command
// line says them in English unless the locale is Russian, where the
// translation gives back exactly the catalogue's words.

#include <string>
#include <string_view>

#include "format/messages.h"

class VaultError;

// The English words of `code`, "{}" standing for the detail.
const char* englishPattern(Message code);

// What the user reads of `code` with its detail, in the chosen language.
std::string messageWords(Message code, std::string_view detail = {});
std::string messageWords(const VaultError& error);
