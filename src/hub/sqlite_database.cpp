#include "hub/sqlite_database.h"

#include <sqlite3.h>

#include <map>
#include <stdexcept>

namespace hub {
namespace {

// NOMUTEX leaves the handle without SQLite's own lock, so only one thread at a time may use a
// connection and its statement map.
class SqliteConnection : public SqlConnection {
  public:
    explicit SqliteConnection(const std::filesystem::path& file) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // A failed open usually still yields a handle, which holds the message and has to be
            // closed; the text is copied before that close.
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + file.string() + ": " + message);
        }
        sqlite3_busy_timeout(db_, 15000);
        run("PRAGMA journal_mode=WAL", {});
        // A push is answered only once it is on disk: FULL syncs the log at
        // every commit (NORMAL would lose acknowledged pushes on a power cut).
        run("PRAGMA synchronous=FULL", {});
        run("PRAGMA foreign_keys=ON", {});
    }

    ~SqliteConnection() override {
        // sqlite3_close refuses to close a handle that still has statements, so they are finalized
        // first.
        for (auto& [sql, statement] : statements_) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(db_);
    }

    std::vector<SqlRow> run(const std::string& sql, const std::vector<SqlParam>& params) override {
        sqlite3_stmt* statement = prepared(sql);
        // A reset alone keeps the old bindings, and binding fails on a statement that is still
        // mid-run, so both calls are needed.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite reads $1 and $2 as names and numbers them by first appearance, so a text has
            // to mention $1 before $2 for params[0] to land on it.
            bind(statement, static_cast<int>(i + 1), params[i]);
        }
        std::vector<SqlRow> rows;
        for (;;) {
            const int status = sqlite3_step(statement);
            if (status == SQLITE_DONE) {
                break;
            }
            if (status != SQLITE_ROW) {
                // Copied before the reset, as later calls on the connection may overwrite it.
                const std::string message = sqlite3_errmsg(db_);
                sqlite3_reset(statement);
                throw std::runtime_error("sqlite: " + message);
            }
            SqlRow row;
            const int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c) {
                // Text is asked for before the byte count, because the conversion can change the
                // length. NULL comes out as an empty string.
                const auto* text = sqlite3_column_text(statement, c);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                                 static_cast<size_t>(sqlite3_column_bytes(statement, c)));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(statement);
        return rows;
    }

  private:
    sqlite3_stmt* prepared(const std::string& sql) {
        if (auto found = statements_.find(sql); found != statements_.end()) {
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement,
                               nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
        }
        statements_.emplace(sql, statement);
        return statement;
    }

    // SQLITE_TRANSIENT makes SQLite copy the data, so the parameters need not outlive the call.
    static void bind(sqlite3_stmt* statement, int index, const SqlParam& param) {
        int status = SQLITE_OK;
        if (const auto* number = std::get_if<int64_t>(&param)) {
            status = sqlite3_bind_int64(statement, index, *number);
        } else if (const auto* text = std::get_if<std::string>(&param)) {
            status = sqlite3_bind_text64(statement, index, text->data(), text->size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            const std::string& bytes = std::get<SqlBytes>(param).bytes;
            status =
                sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        }
        if (status != SQLITE_OK) {
            throw std::runtime_error("sqlite: cannot bind a parameter");
        }
    }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<SqlPool> openSqlite(const std::filesystem::path& file, size_t maxConnections) {
    // BEGIN IMMEDIATE takes the write lock up front, where the busy timeout applies; a plain BEGIN
    // that reads and then writes can be refused without waiting.
    SqlDialect dialect{"INTEGER PRIMARY KEY",
                       "BLOB",
                       "BEGIN IMMEDIATE",
                       "",
                       "SELECT 1 FROM pragma_table_info($1) WHERE name = $2",
                       "SELECT value FROM json_each($2)"};
    return std::make_unique<SqlPool>([file] { return std::make_unique<SqliteConnection>(file); },
                                     std::move(dialect), maxConnections);
}

}  // namespace hub
