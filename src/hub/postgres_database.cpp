#include "hub/postgres_database.h"

#include <libpq-fe.h>

#include <stdexcept>

namespace hub {
namespace {

constexpr Oid kByteaOid = 17;

class PostgresConnection : public SqlConnection {
  public:
    explicit PostgresConnection(const std::string& conninfo)
        : connection_(PQconnectdb(conninfo.c_str())) {
        if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
            // The message names the server, never the password of the address.
            const std::string message = connection_ ? PQerrorMessage(connection_) : "out of memory";
            PQfinish(connection_);
            throw std::runtime_error("cannot connect to PostgreSQL: " + message);
        }
        run("SET client_min_messages TO WARNING", {});
    }

    ~PostgresConnection() override { PQfinish(connection_); }

    bool healthy() const override { return PQstatus(connection_) == CONNECTION_OK; }

    std::vector<SqlRow> run(const std::string& sql, const std::vector<SqlParam>& params) override {
        // Integers go as decimal text; text and bytes go in binary form with
        // their length, so no value is ever cut at a NUL byte.
        std::vector<std::string> numbers(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size());
        std::vector<int> formats(params.size());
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
        auto execute = [&] {
            return PQexecParams(connection_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                values.data(), lengths.data(), formats.data(), 0);
        };
        // A connection left over from before a server restart fails at its
        // first use: outside a transaction the statement goes again on a new
        // connection, so the restart costs no request.
        const bool outsideTransaction = PQtransactionStatus(connection_) == PQTRANS_IDLE;
        PGresult* result = execute();
        if (outsideTransaction && PQstatus(connection_) != CONNECTION_OK) {
            PQclear(result);
            PQreset(connection_);
            if (PQstatus(connection_) == CONNECTION_OK) {
                PQclear(PQexec(connection_, "SET client_min_messages TO WARNING"));
            }
            result = execute();
        }
        const auto status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(result);
            PQclear(result);
            throw std::runtime_error("postgresql: " + message);
        }
        std::vector<SqlRow> rows(static_cast<size_t>(PQntuples(result)));
        const int columns = PQnfields(result);
        for (int r = 0; r < PQntuples(result); ++r) {
            for (int c = 0; c < columns; ++c) {
                rows[r].push_back(value(result, r, c));
            }
        }
        PQclear(result);
        return rows;
    }

  private:
    static std::string value(PGresult* result, int row, int column) {
        const char* text = PQgetvalue(result, row, column);
        if (PQftype(result, column) != kByteaOid) {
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
