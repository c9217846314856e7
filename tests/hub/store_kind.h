#pragma once
// The stores the hub's tests run on: a SQLite file in a fresh folder, or a
// fresh database in the PostgreSQL cluster that tests/support/postgres-run
// started (VAULT_TEST_POSTGRES); PostgreSQL cases skip without one.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "hub/open_store.h"
#include "hub/postgres_database.h"
#include "hub/sqlite_database.h"
#include "support/temp_folder.h"

class StoreKind {
  public:
    explicit StoreKind(const std::string& kind) : kind_(kind) {
        if (kind == "sqlite") {
            address_ = "sqlite:" + (folder_.path() / "hub.sqlite").string();
            return;
        }
        const char* cluster = std::getenv("VAULT_TEST_POSTGRES");
        if (cluster == nullptr || *cluster == '\0') {
            return;
        }
        static std::atomic<int> counter{0};
        const std::string name =
            "hub_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        hub::openPostgres(cluster, 1)->lease()->run("CREATE DATABASE " + name);
        address_ = cluster;
        address_.replace(address_.find("/postgres?"), 10, "/" + name + "?");
    }

    // Empty when this kind cannot run here.
    const std::string& address() const { return address_; }
    bool available() const { return !address_.empty(); }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // The database under the store, for what an operator or a crash does to it.
    std::unique_ptr<hub::SqlPool> database() const {
        return kind_ == "sqlite" ? hub::openSqlite(address_.substr(7), 1)
                                 : hub::openPostgres(address_, 1);
    }

    // Each call opens the store anew, as another process would.
    std::unique_ptr<hub::Store> open(size_t connections = 4) const {
        return hub::openStore(address_, folder_.path(), connections);
    }

  private:
    std::string kind_;
    TempFolder folder_;
    std::string address_;
};

inline std::string storeKindName(const testing::TestParamInfo<std::string>& info) {
    return info.param;
}

#define SKIP_UNLESS_AVAILABLE(kind) \
    if (!(kind).available())        \
    GTEST_SKIP() << "needs tests/support/postgres-run"
