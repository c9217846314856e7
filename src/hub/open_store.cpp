/*
 * Chooses the data folder and turns a store address into an open SqlStore. PostgreSQL addresses go
 * straight to a pool, while SQLite ones are first settled to a file path, then opened under a
 * narrowed umask. The caller passes the folder in, as openStore does not look it up itself.
 */
#include "hub/open_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "hub/postgres_database.h"
#include "hub/sql_store.h"
#include "hub/sqlite_database.h"

namespace hub {

std::filesystem::path defaultDataFolder() {
    struct stat service {};
    // Existing is not enough: the folder must belong to the effective user, so other accounts fall
    // through to the choices below.
    if (::stat(serviceDataFolder.c_str(), &service) == 0 && S_ISDIR(service.st_mode) &&
        service.st_uid == ::geteuid()) {
        return serviceDataFolder;
    }
    // An empty or relative value counts as unset, so the result does not depend on the working
    // directory.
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
                                 const std::filesystem::path& dataFolder, size_t maxConnections,
                                 IfMissing ifMissing) {
    const bool mustExist = ifMissing == IfMissing::refuse;
    if (address.starts_with("postgresql://") || address.starts_with("postgres://")) {
        return std::make_unique<SqlStore>(openPostgres(address, maxConnections), mustExist);
    }
    std::filesystem::path file;
    if (address.empty()) {
        file = dataFolder / "hub.sqlite";
        // Checked before the folder is created, so a refused command leaves no empty folder
        // behind.
        if (mustExist && !std::filesystem::exists(file)) {
            throw std::runtime_error("no hub in " + dataFolder.string() +
                                     " (no hub.sqlite): give the --data or --store of the "
                                     "running hub");
        }
        std::filesystem::create_directories(dataFolder);
        ::chmod(dataFolder.c_str(), 0700);
    } else if (address.starts_with("sqlite:") && address.size() > 7) {
        // The prefix is seven characters: "sqlite:/srv/h.db" gives "/srv/h.db", while a bare
        // "sqlite:" is refused below.
        file = address.substr(7);
        if (mustExist && !std::filesystem::exists(file)) {
            throw std::runtime_error("no hub in " + file.string() +
                                     ": give the --data or --store of the running hub");
        }
    } else {
        throw std::runtime_error("unknown store \"" + address +
                                 "\": use sqlite:PATH or postgresql://...");
    }
    // The database is created readable by its owner only.
    const mode_t previous = ::umask(077);
    // The umask belongs to the whole process, so success and failure both put the old one back.
    try {
        auto store = std::make_unique<SqlStore>(openSqlite(file, maxConnections), mustExist);
        ::umask(previous);
        return store;
    } catch (...) {
        ::umask(previous);
        throw;
    }
}

}  // namespace hub
