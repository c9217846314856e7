#pragma once
// The hub's configuration file: the long options of a command, one
// "name = value" a line, without the dashes. Blank lines and lines starting
// with "#" are skipped; a value may stand in double quotes.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace hub {

// Where `vault-hub` looks when no --config is given: the installed
// settings file (the build names it).
#ifndef VAULT_HUB_CONFIG
#define VAULT_HUB_CONFIG "/etc/vault-hub/vault-hub.conf"
#endif
inline const std::filesystem::path defaultConfigFile = VAULT_HUB_CONFIG;

// Throws std::runtime_error naming the file and line of a line it cannot read.
std::vector<std::pair<std::string, std::string>> readConfigFile(const std::filesystem::path& file);

}  // namespace hub
