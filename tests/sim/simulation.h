#pragma once
// Runs one history against the real engine, sync and hub code, then syncs
// every device twice, recovers what relocks held, and checks what must hold:
// - every signed-in device holds its account's vault and opens with the
//   account's current master password;
// - all devices of an account show the same items;
// - no edit is lost: each edit or deletion a device ever showed is still
//   shown, unless a later edit of that item replaced it, one made with it in
//   view, or one made elsewhere meanwhile with a later time;
// - the same for master password changes (the account keeps the latest);
// - no device shows an item that never reached it (from another account, or
//   from before a wipe);
// - wiping leaves no held changes, and recovering with every old password
//   leaves none; each recovery's counts (restored, superseded) match what it
//   shows: the held items it shows anew, and those that gave way to others.

#include <filesystem>
#include <optional>
#include <string>

#include "history.h"

namespace sim {

struct Failure {
    std::string check;  // which of the checks above, in a word or two
    std::string detail;
};

// Runs in a fresh folder under `base`, removed afterwards. With `trace`, each
// step and its outcome is printed to standard error.
std::optional<Failure> runHistory(const History& history, const std::filesystem::path& base,
                                  bool trace = false);

}  // namespace sim
