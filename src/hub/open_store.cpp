/*
 * Turns a store address into a ready store. A PostgreSQL address is handed on whole, while the
 * SQLite cases are first reduced to one file path and opened under a tightened umask. Both routes
 * build an SqlStore, whose constructor creates the tables, so a database that cannot be reached
 * fails here and not at the first request.
 */
#include "hub/open_store.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "hub/postgres_database.h"
#include "hub/sql_store.h"
#include "hub/sqlite_database.h"

namespace hub {

std::filesystem::path defaultDataFolder() {
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        return std::filesystem::path(data) / "vault-hub";
    }
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        throw std::runtime_error("no data folder: set --data, HOME or XDG_DATA_HOME");
    }
    return std::filesystem::path(home) / ".local" / "share" / "vault-hub";
}

std::unique_ptr<Store> openStore(const std::string& address,
                                 const std::filesystem::path& dataFolder, size_t maxConnections) {
    if (address.starts_with("postgresql://") || address.starts_with("postgres://")) {
        return std::make_unique<SqlStore>(openPostgres(address, maxConnections));
    }
    std::filesystem::path file;
    if (address.empty()) {
        std::filesystem::create_directories(dataFolder);
        ::chmod(dataFolder.c_str(), 0700);
        file = dataFolder / "hub.sqlite";
    } else if (address.starts_with("sqlite:") && address.size() > 7) {
        // The prefix is seven characters: "sqlite:/srv/a.db" gives "/srv/a.db", and a bare
        // "sqlite:" is refused below.
        file = address.substr(7);
    } else {
        throw std::runtime_error("unknown store \"" + address +
                                 "\": use sqlite:PATH or postgresql://...");
    }
    // The database is created readable by its owner only.
    const mode_t previous = ::umask(077);
    // The umask belongs to the whole process, so both ways out of this block put it back.
    try {
        auto store = std::make_unique<SqlStore>(openSqlite(file, maxConnections));
        ::umask(previous);
        return store;
    } catch (...) {
        ::umask(previous);
        throw;
    }
}

}  // namespace hub
