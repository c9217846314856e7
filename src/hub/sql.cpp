/*
 * Lends database connections to threads, with mutex_ guarding idle_ and open_. open_ counts the
 * connections lent, idle or being made and stays within maxConnections_. A lease takes an idle
 * connection or opens one, and its destructor hands it back; a transaction keeps one lease from
 * its start to its commit or rollback.
 */
#include "hub/sql.h"

#include <stdexcept>

namespace hub {

SqlPool::SqlPool(Connect connect, SqlDialect dialect, size_t maxConnections)
    : connect_(std::move(connect)),
      dialect_(std::move(dialect)),
      maxConnections_(std::max<size_t>(1, maxConnections)) {}

SqlPool::Lease::~Lease() {
    pool_.giveBack(std::move(connection_));
}

SqlPool::Lease SqlPool::lease() {
    {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] { return !idle_.empty() || open_ < maxConnections_; });
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
        // The slot is counted before the mutex is released, so connect_ can be slow without
        // blocking other threads or letting them pass the limit.
        ++open_;
    }
    try {
        return Lease(*this, connect_());
    } catch (...) {
        // Without this a failed connect would use up its slot for good; the woken waiter tries to
        // connect itself.
        std::lock_guard lock(mutex_);
        --open_;
        available_.notify_one();
        throw;
    }
}

void SqlPool::giveBack(std::unique_ptr<SqlConnection> connection) {
    std::lock_guard lock(mutex_);
    if (connection && connection->healthy()) {
        idle_.push_back(std::move(connection));
    } else {
        --open_;
    }
    available_.notify_one();
}

std::vector<std::vector<SqlRow>> SqlPool::runCommitted(
    const std::vector<SqlStatement>& statements) {
    std::vector<SqlStatement> batch;
    batch.reserve(statements.size() + 2);
    batch.push_back({dialect_.beginWrite, {}});
    for (const auto& statement : statements) {
        batch.push_back(statement);
    }
    batch.push_back({"COMMIT", {}});
    Lease connection = lease();
    try {
        auto results = connection->runAll(batch);
        // The start's and COMMIT's results go, so that results[i] answers statements[i].
        results.pop_back();
        results.erase(results.begin());
        return results;
    } catch (...) {
        rollBack(*connection);
        throw;
    }
}

void SqlPool::rollBack(SqlConnection& connection) {
    try {
        connection.run("ROLLBACK");
    } catch (...) {
        // the connection is gone; its lease drops it
    }
}

int64_t sqlInt(const std::string& column) {
    try {
        // NULL reads as "" and so becomes 0.
        return column.empty() ? 0 : std::stoll(column);
    } catch (const std::exception&) {
        throw std::runtime_error("database returned a non-number");
    }
}

}  // namespace hub
