#include "hub/postgres_database.h"

#include <libpq-fe.h>

#include <map>
#include <stdexcept>

namespace hub {
namespace {

constexpr Oid byteaOid = 17;

// A statement's parameters as libpq takes them: integers as decimal text;
// text and bytes in binary form with their length, so that no value is ever
// cut at a NUL byte.
struct Bound {
    explicit Bound(const std::vector<SqlParam>& params)
        : numbers(params.size()),
          values(params.size()),
          lengths(params.size()),
          formats(params.size()) {
        for (size_t i = 0; i < params.size(); ++i) {
            if (const auto* number = std::get_if<int64_t>(&params[i])) {
                numbers[i] = std::to_string(*number);
                values[i] = numbers[i].c_str();
            } else {
                const std::string& bytes = std::holds_alternative<std::string>(params[i])
                                               ? std::get<std::string>(params[i])
                                               : std::get<SqlBytes>(params[i]).bytes;
                values[i] = bytes.data();
                lengths[i] = static_cast<int>(bytes.size());
                formats[i] = 1;
            }
        }
    }
    int count() const { return static_cast<int>(values.size()); }

    std::vector<std::string> numbers;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

class PostgresConnection : public SqlConnection {
  public:
    explicit PostgresConnection(const std::string& conninfo)
        : connection_(PQconnectdb(conninfo.c_str())) {
        if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
            // The message names the server, never the password of the address.
            const std::string message = connection_ ? PQerrorMessage(connection_) : "out of memory";
            // The message was copied first because its text lives in the connection. No destructor
            // runs for a constructor that throws, so the connection is closed here.
            PQfinish(connection_);
            throw std::runtime_error("cannot connect to PostgreSQL: " + message);
        }
        run("SET client_min_messages TO WARNING", {});
    }

    ~PostgresConnection() override { PQfinish(connection_); }

    bool healthy() const override { return PQstatus(connection_) == CONNECTION_OK; }

    std::vector<SqlRow> run(const std::string& sql, const std::vector<SqlParam>& params) override {
        const Bound bound(params);
        auto execute = [&]() -> PGresult* {
            if (bound.count() == 0) {
                return PQexecParams(connection_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                    0);
            }
            std::string name;
            if (PGresult* failed = prepare(sql, bound.count(), name)) {
                return failed;  // reported as the statement's failure
            }
            return PQexecPrepared(connection_, name.c_str(), bound.count(), bound.values.data(),
                                  bound.lengths.data(), bound.formats.data(), 0);
        };
        // A connection left over from before a server restart fails at its
        // first use: outside a transaction the statement goes again on a new
        // connection, so the restart costs no request.
        const bool outsideTransaction = PQtransactionStatus(connection_) == PQTRANS_IDLE;
        PGresult* result = execute();
        if (outsideTransaction && PQstatus(connection_) != CONNECTION_OK) {
            PQclear(result);
            reconnect();
            result = execute();
        }
        return rowsOf(result);
    }

    // Sends every statement before reading the first answer (libpq's
    // pipeline mode): one round trip to the server for them all. As in run,
    // a batch that finds the connection gone before any of it was answered
    // goes again on a new one (the batch holds its own transaction).
    std::vector<std::vector<SqlRow>> runAll(const std::vector<SqlStatement>& statements) override {
        const bool outsideTransaction = PQtransactionStatus(connection_) == PQTRANS_IDLE;
        size_t answered = 0;
        try {
            return pipeline(statements, answered);
        } catch (const std::runtime_error&) {
            if (!outsideTransaction || answered > 0 || PQstatus(connection_) == CONNECTION_OK) {
                throw;
            }
        }
        reconnect();
        return pipeline(statements, answered);
    }

  private:
    void reconnect() {
        PQreset(connection_);
        prepared_.clear();  // they went with the old session
        if (PQstatus(connection_) == CONNECTION_OK) {
            PQclear(PQexec(connection_, "SET client_min_messages TO WARNING"));
        }
    }

    std::vector<std::vector<SqlRow>> pipeline(const std::vector<SqlStatement>& statements,
                                              size_t& answered) {
        std::vector<std::string> names(statements.size());
        for (size_t i = 0; i < statements.size(); ++i) {
            if (PGresult* failed = prepare(
                    statements[i].sql, static_cast<int>(statements[i].params.size()), names[i])) {
                rowsOf(failed);  // throws
            }
        }
        if (PQenterPipelineMode(connection_) != 1) {
            throw std::runtime_error(std::string("postgresql: ") + PQerrorMessage(connection_));
        }
        std::vector<Bound> bound;
        bound.reserve(statements.size());
        bool sent = true;
        for (size_t i = 0; i < statements.size() && sent; ++i) {
            const Bound& params = bound.emplace_back(statements[i].params);
            sent = PQsendQueryPrepared(connection_, names[i].c_str(), params.count(),
                                       params.values.data(), params.lengths.data(),
                                       params.formats.data(), 0) == 1;
        }
        sent = sent && PQpipelineSync(connection_) == 1;
        std::vector<std::vector<SqlRow>> results;
        std::string failure = sent ? "" : PQerrorMessage(connection_);
        for (size_t i = 0; sent && i < statements.size(); ++i) {
            PGresult* result = PQgetResult(connection_);
            if (result == nullptr) {
                failure = PQerrorMessage(connection_);
                break;
            }
            try {
                results.push_back(rowsOf(result));
                ++answered;
            } catch (const std::exception& error) {
                if (failure.empty()) {
                    failure = error.what();
                }
            }
            PQclear(PQgetResult(connection_));  // the end of this statement's results
        }
        // Up to the end of the pipeline, whatever failed on the way.
        for (PGresult* rest; sent && (rest = PQgetResult(connection_)) != nullptr;) {
            const bool synced = PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
            PQclear(rest);
            if (synced) {
                break;
            }
        }
        PQexitPipelineMode(connection_);
        if (!failure.empty() || results.size() != statements.size()) {
            throw std::runtime_error(
                failure.starts_with("postgresql: ") ? failure : "postgresql: " + failure);
        }
        return results;
    }

    // Each statement is parsed and planned once per connection, on its first
    // use. The failure's result, or none with `name` set.
    PGresult* prepare(const std::string& sql, int count, std::string& name) {
        auto found = prepared_.find(sql);
        if (found == prepared_.end()) {
            std::string made = "s" + std::to_string(prepared_.size() + 1);
            PGresult* result = PQprepare(connection_, made.c_str(), sql.c_str(), count, nullptr);
            if (PQresultStatus(result) != PGRES_COMMAND_OK) {
                return result;
            }
            PQclear(result);
            found = prepared_.emplace(sql, std::move(made)).first;
        }
        name = found->second;
        return nullptr;
    }

    // The rows of a result, which it frees; throws with the server's message
    // when the statement failed.
    static std::vector<SqlRow> rowsOf(PGresult* result) {
        const auto status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(result);
            PQclear(result);
            throw std::runtime_error("postgresql: " + message);
        }
        std::vector<SqlRow> rows(static_cast<size_t>(PQntuples(result)));
        const int columns = PQnfields(result);
        try {
            for (int r = 0; r < PQntuples(result); ++r) {
                for (int c = 0; c < columns; ++c) {
                    rows[r].push_back(value(result, r, c));
                }
            }
        } catch (...) {
            PQclear(result);
            throw;
        }
        PQclear(result);
        return rows;
    }

    static std::string value(PGresult* result, int row, int column) {
        const char* text = PQgetvalue(result, row, column);
        if (PQftype(result, column) != byteaOid) {
            return std::string(text, static_cast<size_t>(PQgetlength(result, row, column)));
        }
        size_t length = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
        if (bytes == nullptr) {
            throw std::runtime_error("postgresql: unreadable bytes");
        }
        std::string out(reinterpret_cast<const char*>(bytes), length);
        PQfreemem(bytes);
        return out;
    }

    PGconn* connection_;
    std::map<std::string, std::string> prepared_;  // statement text -> name
};

}  // namespace

std::unique_ptr<SqlPool> openPostgres(const std::string& conninfo, size_t maxConnections) {
    SqlDialect dialect{"BIGSERIAL PRIMARY KEY",
                       "BYTEA",
                       "BEGIN",
                       "SELECT pg_advisory_xact_lock(7346211)",
                       "SELECT 1 FROM information_schema.columns WHERE table_schema ="
                       " current_schema() AND table_name = $1 AND column_name = $2",
                       "SELECT json_array_elements_text(CAST(CAST($2 AS TEXT) AS JSON))"};
    return std::make_unique<SqlPool>(
        [conninfo] { return std::make_unique<PostgresConnection>(conninfo); }, std::move(dialect),
        maxConnections);
}

}  // namespace hub
