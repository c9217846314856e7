#pragma once
// The PostgreSQL side of the store, on libpq: a pool of connections to one
// database, which several hub processes may share.

#include <memory>
#include <string>

#include "hub/sql.h"

namespace hub {

// `conninfo` is a libpq connection string or a postgresql:// URL.
std::unique_ptr<SqlPool> openPostgres(const std::string& conninfo, size_t maxConnections);

}  // namespace hub
