#pragma once
// `vault --hold-clipboard SECONDS`, for vault-cli's copies: reads a text from
// standard input, puts it on the clipboard with the concealment markers,
// answers "copied" on standard output, then holds it for whoever pastes until
// another program copies something, or SECONDS pass (0: no limit) and the
// clipboard is cleared if the text is still there.
//
// Thread rules: the GTK main thread, after gtk_init.

#include <cstdint>

// The process's exit status.
int holdClipboard(int64_t seconds);
