#pragma once
// Opens the store a command line names: "sqlite:PATH" or a postgresql:// (or
// postgres://) address; with none, the SQLite file in the data folder.

#include <filesystem>
#include <memory>
#include <string>

#include "hub/store.h"

namespace hub {

// Where the service keeps its data (systemd's StateDirectory).
inline const std::filesystem::path serviceDataFolder = "/var/lib/vault-hub";

// The folder the hub keeps its files in: the service's folder when this
// process runs as its owner (an administrator's command run as the service's
// user finds the service's data), else $XDG_DATA_HOME/vault-hub or
// ~/.local/share/vault-hub.
std::filesystem::path defaultDataFolder();

// `serve` makes a new store; the administration commands work only on one
// that exists (an invite written to a new, empty hub would be refused by the
// running one).
enum class IfMissing { create, refuse };

// Creates the data folder (0700) when the store is a new SQLite file in it.
// Throws std::runtime_error for an address it cannot use, or, with
// IfMissing::refuse, naming the folder or database that holds no hub.
std::unique_ptr<Store> openStore(const std::string& address,
                                 const std::filesystem::path& dataFolder, size_t maxConnections,
                                 IfMissing ifMissing = IfMissing::create);

}  // namespace hub
