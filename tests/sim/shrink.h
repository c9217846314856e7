#pragma once
// Shrinking: the shortest history (by taking steps out) that still fails the
// same check.

#include <filesystem>

#include "history.h"
#include "simulation.h"

namespace sim {

// Runs at most `budget` candidate histories.
History shrink(const History& history, const Failure& failure, const std::filesystem::path& base,
               int budget = 400);

}  // namespace sim
