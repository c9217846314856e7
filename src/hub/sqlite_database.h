#pragma once
// The SQLite side of the store: one file in WAL mode, one connection per
// thread that needs one, writers queued by SQLite's busy wait.

#include <filesystem>
#include <memory>

#include "hub/sql.h"

namespace hub {

std::unique_ptr<SqlPool> openSqlite(const std::filesystem::path& file, size_t maxConnections);

}  // namespace hub
