#pragma once
// `vault-cli shell`: one unlock, then command lines at a prompt, with line
// editing and history on a terminal (plain lines from a pipe). The vault
// locks after the auto-lock setting's idle time, as in the desktop app, and
// the next command that needs it asks for the master password again.

class Context;

void runShell(Context& context);

// Whether a command line may go into the history: not one that carries a
// secret (an invitation key or a sign-in code).
bool keptInHistory(const char* line);
