#pragma once
// `vault-cli health`: the password health report as a table or as JSON; the
// exit status says whether anything was found.

#include <optional>
#include <string>

class Session;

struct HealthOptions {
    std::optional<std::string> breached;
    bool json = false;
};

// Prints the report of the unlocked session's logins; throws CliError with
// exitFindings (and no message) when any login is at risk.
void runHealth(Session& session, const HealthOptions& options);
