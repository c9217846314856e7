#pragma once
// `vault-cli bridge`: the page's command channel as JSON lines. Each input line
// {"id": N, "method": ..., "args": ...} gets one output line {"id": N, "value": ...}
// or {"id": N, "error": "..."}; every change of state adds {"event": "state", "value": ...}
// with the whole state, or, when asked for changes, {"event": "items", "value": ...} with
// the items changed since the last one (Engine::publish) and "state" only when a change
// cannot say it.

#include <cstdio>

class LinuxEngine;

// Serves lines from `in` until it closes and every answer has been written,
// then returns 0. The engine's main loop runs on the calling thread.
int runLineBridge(LinuxEngine& app, int in, std::FILE* out, bool changes = false);
