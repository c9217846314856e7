#pragma once
// Opens the store a command line names: "sqlite:PATH" or a postgresql:// (or
// postgres://) address; with none, the SQLite file in the data folder.

#include <filesystem>
#include <memory>
#include <string>

#include "hub/store.h"

namespace hub {

// The folder the hub keeps its files in: $XDG_DATA_HOME/vault-hub, or
// ~/.local/share/vault-hub.
std::filesystem::path defaultDataFolder();

// Creates the data folder (0700) when the store is a SQLite file in it.
// Throws std::runtime_error for an address it cannot use.
std::unique_ptr<Store> openStore(const std::string& address,
                                 const std::filesystem::path& dataFolder, size_t maxConnections);

}  // namespace hub
