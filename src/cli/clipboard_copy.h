#pragma once
// Copies for the command line. A text on the desktop clipboard needs a
// program that holds it and answers whoever pastes; vault-cli ends at once,
// so the desktop app beside it (`vault --hold-clipboard`) holds the copy,
// with the markers that keep it out of clipboard managers' history, and
// clears it after the delay unless something else was copied since.

#include <cstdint>
#include <string>

// Puts `text` on the clipboard and returns once it is there; `clearSeconds`
// below 1 leaves it until something else is copied. Throws CliError when no
// clipboard can be reached (no display, no desktop app).
void copyToClipboard(const std::string& text, int64_t clearSeconds);
