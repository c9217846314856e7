#pragma once
// A thin layer under the store: one connection to SQLite or PostgreSQL that
// runs a statement with bound parameters, and a pool that lends connections to
// threads. Statement text is always fixed in the code; every value, whatever
// its origin, travels as a bound parameter.
//
// Placeholders are written $1, $2, ... in order of first use; both databases
// read them so.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace hub {

// Raw bytes, bound as a BLOB or BYTEA (text is bound as text).
struct SqlBytes {
    const std::string& bytes;
};
using SqlParam = std::variant<int64_t, std::string, SqlBytes>;
// Column values as text (integers in decimal), bytes as stored; NULL reads as "".
using SqlRow = std::vector<std::string>;

struct SqlStatement {
    std::string sql;
    std::vector<SqlParam> params;
};

class SqlConnection {
  public:
    virtual ~SqlConnection() = default;
    // Throws std::runtime_error with the database's message.
    virtual std::vector<SqlRow> run(const std::string& sql,
                                    const std::vector<SqlParam>& params = {}) = 0;
    // Runs the statements in order and gives each one's rows; throws when
    // one fails (those after it change nothing). A database across a socket
    // sends them all before the first answer.
    virtual std::vector<std::vector<SqlRow>> runAll(const std::vector<SqlStatement>& statements) {
        std::vector<std::vector<SqlRow>> results;
        results.reserve(statements.size());
        for (const auto& statement : statements) {
            results.push_back(run(statement.sql, statement.params));
        }
        return results;
    }
    // False once the connection can no longer be used (the server went away).
    virtual bool healthy() const { return true; }
};

// What differs between the two databases beyond the connection itself.
struct SqlDialect {
    std::string serialKey;  // an auto-numbered BIGINT primary key
    std::string bytesType;
    std::string beginWrite;  // starts a transaction that will write
    std::string schemaLock;  // serialises schema creation across processes; may be empty
    // One row when table $1 has a column named $2.
    std::string hasColumn;
    // The texts of a JSON array given as $2, as a one-column query.
    std::string jsonTexts;
};

class SqlPool {
  public:
    using Connect = std::function<std::unique_ptr<SqlConnection>()>;

    SqlPool(Connect connect, SqlDialect dialect, size_t maxConnections);

    class Lease {
      public:
        Lease(SqlPool& pool, std::unique_ptr<SqlConnection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SqlConnection& operator*() { return *connection_; }
        SqlConnection* operator->() { return connection_.get(); }

      private:
        SqlPool& pool_;
        std::unique_ptr<SqlConnection> connection_;
    };

    // Waits while every connection is lent out.
    Lease lease();
    const SqlDialect& dialect() const { return dialect_; }

    // Runs `work` inside a write transaction, committing when it returns and
    // rolling back when it throws.
    template <typename Work>
    auto transaction(Work&& work) {
        Lease connection = lease();
        connection->run(dialect_.beginWrite);
        try {
            auto result = work(*connection);
            connection->run("COMMIT");
            return result;
        } catch (...) {
            rollBack(*connection);
            throw;
        }
    }

    // Runs the statements inside a write transaction, sent with its start as
    // one batch (SqlConnection::runAll); `check` reads their rows, and
    // throws to roll them back.
    template <typename Check>
    auto transaction(const std::vector<SqlStatement>& statements, Check&& check) {
        std::vector<SqlStatement> batch;
        batch.reserve(statements.size() + 1);
        batch.push_back({dialect_.beginWrite, {}});
        for (const auto& statement : statements) {
            batch.push_back(statement);
        }
        Lease connection = lease();
        try {
            auto results = connection->runAll(batch);
            results.erase(results.begin());
            auto result = check(results);
            connection->run("COMMIT");
            return result;
        } catch (...) {
            rollBack(*connection);
            throw;
        }
    }

    // Runs the statements in one write transaction, its start and commit
    // sent with them as one batch; each statement's rows.
    std::vector<std::vector<SqlRow>> runCommitted(const std::vector<SqlStatement>& statements);

  private:
    void giveBack(std::unique_ptr<SqlConnection> connection);
    static void rollBack(SqlConnection& connection);

    Connect connect_;
    SqlDialect dialect_;
    size_t maxConnections_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<SqlConnection>> idle_;
    size_t open_ = 0;
};

int64_t sqlInt(const std::string& column);

}  // namespace hub
