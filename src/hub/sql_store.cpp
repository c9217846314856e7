/*
 * Keeps accounts, tokens, invites, codes, attempt counters and synced records in SQL tables, with
 * no state of its own beyond the pool. Changes that must hold together run in one pool
 * transaction; single statements run on a short lease. Records are the centre: push takes a run of
 * numbers from the account's last_seq and merges each record, recordsAfter reads them back page by
 * page in that order, and cursorBasis gives the epoch and last number that belong to a cursor. The
 * current time comes in from the caller; nothing here reads a clock.
 */
#include "hub/sql_store.h"

#include <map>

#include <nlohmann/json.hpp>

#include "platform/random_bytes.h"

namespace hub {
namespace {

// Seen-times of devices are refreshed at most this often, so that a pull is
// not also a write.
constexpr int64_t seenResolution = 60000;

// Runs at every start, so each statement must leave an existing hub as it is: DO NOTHING, for one,
// keeps an epoch already drawn from going back to 0. accounts comes before the tables that refer
// to it. A column added here to accounts also needs a line in addColumns, since CREATE TABLE IF
// NOT EXISTS does not alter a table that is there.
std::vector<std::string> schema(const SqlDialect& d) {
    return {
        "CREATE TABLE IF NOT EXISTS accounts (id " + d.serialKey +
            ", login TEXT NOT NULL UNIQUE, email TEXT NOT NULL, auth TEXT NOT NULL,"
            " created BIGINT NOT NULL, last_seq BIGINT NOT NULL DEFAULT 0,"
            " used_bytes BIGINT NOT NULL DEFAULT 0, epoch BIGINT NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS tokens (hash TEXT PRIMARY KEY,"
        " account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " device TEXT NOT NULL, created BIGINT NOT NULL, seen BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS invites (hash TEXT PRIMARY KEY, expires BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS codes (hash TEXT PRIMARY KEY,"
        " account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " expires BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS records ("
        " account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " id TEXT NOT NULL, coll TEXT NOT NULL, seq BIGINT NOT NULL, updated BIGINT NOT NULL,"
        " deleted INTEGER NOT NULL, blob " +
            d.bytesType + " NOT NULL, PRIMARY KEY (account_id, id))",
        "CREATE TABLE IF NOT EXISTS hub_state (name TEXT PRIMARY KEY, value BIGINT NOT NULL)",
        "INSERT INTO hub_state (name, value) VALUES ('epoch', 0) ON CONFLICT (name) DO NOTHING",
        "CREATE TABLE IF NOT EXISTS attempts (key TEXT PRIMARY KEY, count BIGINT NOT NULL,"
        " first BIGINT NOT NULL, last BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS attempts_by_first ON attempts (first)",
        "CREATE INDEX IF NOT EXISTS records_by_seq ON records (account_id, coll, seq)",
        "CREATE INDEX IF NOT EXISTS tokens_by_account ON tokens (account_id)",
    };
}

// What a record counts for, against a page's bound and the account's quota.
constexpr const char* recordSize = "length(id) + length(blob)";

// Adds a column of accounts that stores made before it lack; false when it was there.
bool addAccountColumn(SqlConnection& db, const SqlDialect& dialect, const std::string& column) {
    if (!db.run(dialect.hasColumn, {std::string("accounts"), column}).empty()) {
        return false;
    }
    // A column name cannot be a bound parameter, so it is joined into the text; pass only names
    // fixed in the code.
    db.run("ALTER TABLE accounts ADD COLUMN " + column + " BIGINT NOT NULL DEFAULT 0");
    return true;
}

// Stores made before quotas get the account's byte count, from the records
// held; those made before accounts had epochs of their own, epoch 0 (their
// cursors stay valid).
void addColumns(SqlConnection& db, const SqlDialect& dialect) {
    // The sum runs only in the transaction that adds the column. From then on push keeps the count
    // up to date by differences.
    if (addAccountColumn(db, dialect, "used_bytes")) {
        db.run(std::string("UPDATE accounts SET used_bytes = (SELECT COALESCE(SUM(") + recordSize +
               "), 0) FROM records WHERE records.account_id = accounts.id)");
    }
    addAccountColumn(db, dialect, "epoch");
}

// Reads the columns by position, in the order recordColumns selects them; change the two together.
RemoteItem recordOf(const SqlRow& row) {
    return RemoteItem{row[0], sqlInt(row[1]), sqlInt(row[2]), sqlInt(row[3]) != 0, row[4]};
}

const char* recordColumns = "SELECT id, seq, updated, deleted, blob FROM records ";

// A pushed record replaces the stored one only when it is newer: a device
// that pulled before another pushed a later edit must not undo that edit.
// Equal times are settled by the blob's bytes, so every process and every
// order of arrival keeps the same record. Either way the record takes the new
// sequence number: the pusher gets a result for it, and every device whose
// cursor passed the record's old number pulls the kept one again.
// The header is the exception: the device that changed the master password
// decides which header is current, whatever the clocks say.
// The record's number is $4 below the account's last one, as raised in the
// same transaction; an account deleted meanwhile gets nothing.
std::string keepNewerStatement(const SqlDialect& dialect) {
    // `excluded` is the pushed row, `records` the stored one. The assignments all read the row as
    // it was before the update, so the same test gives the same answer for each column and the
    // kept content comes whole from one side. A push dated 90 over a stored 100 leaves the stored
    // content, under the new number; with both at 100, the greater blob wins.
    static const std::string pushedWins =
        " CASE WHEN excluded.id = '_meta' OR excluded.updated > records.updated OR"
        " (excluded.updated = records.updated AND excluded.blob >= records.blob)";
    // Selecting from accounts supplies last_seq. The casts are there because a parameter in a
    // SELECT list has no column to take its type from on PostgreSQL, and SQLite needs the WHERE to
    // parse ON CONFLICT after a SELECT.
    return "INSERT INTO records (account_id, id, coll, seq, updated, deleted, blob)"
           " SELECT CAST($1 AS BIGINT), CAST($2 AS TEXT), CAST($3 AS TEXT), last_seq - $4,"
           " CAST($5 AS BIGINT),"
           " CAST($6 AS INTEGER), CAST($7 AS " +
           dialect.bytesType +
           ") FROM accounts WHERE id = $1 ON CONFLICT (account_id, id) DO UPDATE SET"
           " seq = excluded.seq, coll =" +
           pushedWins + " THEN excluded.coll ELSE records.coll END, updated =" + pushedWins +
           " THEN excluded.updated ELSE records.updated END, deleted =" + pushedWins +
           " THEN excluded.deleted ELSE records.deleted END, blob =" + pushedWins +
           " THEN excluded.blob ELSE records.blob END";
}

}  // namespace

SqlStore::SqlStore(std::unique_ptr<SqlPool> pool, bool mustExist) : pool_(std::move(pool)) {
    if (mustExist) {
        try {
            // Comes before any table is created, so a wrong address does not leave an empty hub
            // behind. A hub without accounts passes, as an empty result is no error.
            pool_->lease()->run("SELECT 1 FROM accounts LIMIT 1");
        } catch (const std::exception&) {
            throw std::runtime_error(
                "the database holds no hub: give the --store of the running hub");
        }
    }
    pool_->transaction([&](SqlConnection& db) {
        // Must precede the first CREATE, or two processes starting together could both be creating
        // the tables.
        if (!pool_->dialect().schemaLock.empty()) {
            db.run(pool_->dialect().schemaLock);
        }
        for (const auto& statement : schema(pool_->dialect())) {
            db.run(statement);
        }
        addColumns(db, pool_->dialect());
        // The pool stores what the work returns, so the work has to return some value.
        return 0;
    });
}

void SqlStore::addInvite(const std::string& inviteHash, int64_t expires) {
    pool_->lease()->run("INSERT INTO invites (hash, expires) VALUES ($1, $2)",
                        {inviteHash, expires});
}

bool SqlStore::hasInvite(const std::string& inviteHash, int64_t now) {
    // Only looks; registerAccount tests the invite again and uses it up. An invite whose expiry
    // equals `now` has already expired, in both places.
    return !pool_->lease()
                ->run("SELECT 1 FROM invites WHERE hash = $1 AND expires > $2", {inviteHash, now})
                .empty();
}

// A refusal is thrown, not returned, because only an exception makes the pool roll back. A taken
// login therefore leaves the invite usable, and the sweep of expired invites is undone too. On
// refusal accountId keeps the value the caller gave it.
Registration SqlStore::registerAccount(const std::string& inviteHash, const AccountRecord& account,
                                       int64_t now, int64_t& accountId) {
    struct Refused {
        Registration reason;
    };
    try {
        accountId = pool_->transaction([&](SqlConnection& db) {
            db.run("DELETE FROM invites WHERE expires <= $1", {now});
            // Tested before the login, so that without a valid invite the answer is inviteRefused
            // whether or not the login exists.
            if (db.run("SELECT 1 FROM invites WHERE hash = $1", {inviteHash}).empty()) {
                throw Refused{Registration::inviteRefused};
            }
            // A login in use gives no row instead of a database error, which on PostgreSQL would
            // also make the rest of the transaction fail.
            auto created = db.run(
                "INSERT INTO accounts (login, email, auth, created) VALUES ($1, $2, $3, $4)"
                " ON CONFLICT (login) DO NOTHING RETURNING id",
                {account.login, account.email, account.authHash, now});
            if (created.empty()) {
                throw Refused{Registration::loginTaken};
            }
            // Another registration may have taken the invite meanwhile.
            if (db.run("DELETE FROM invites WHERE hash = $1 RETURNING hash", {inviteHash})
                    .empty()) {
                throw Refused{Registration::inviteRefused};
            }
            return sqlInt(created[0][0]);
        });
    } catch (const Refused& refused) {
        return refused.reason;
    }
    return Registration::created;
}

std::optional<AccountRecord> SqlStore::account(const std::string& login) {
    auto rows = pool_->lease()->run("SELECT id, login, email, auth FROM accounts WHERE login = $1",
                                    {login});
    if (rows.empty()) {
        return std::nullopt;
    }
    return AccountRecord{sqlInt(rows[0][0]), rows[0][1], rows[0][2], rows[0][3]};
}

std::vector<AccountSummary> SqlStore::accounts() {
    // Two queries on one lease: a single join with tokens would repeat an account for each device
    // and drop those without any. The map holds positions in the list, which stay right while the
    // vector grows.
    auto db = pool_->lease();
    std::vector<AccountSummary> list;
    std::map<std::string, size_t> index;
    for (const auto& row : db->run(
             "SELECT login, created, (SELECT count(*) FROM records r WHERE r.account_id = a.id),"
             " used_bytes FROM accounts a ORDER BY login")) {
        index[row[0]] = list.size();
        list.push_back({row[0], sqlInt(row[1]), sqlInt(row[2]), sqlInt(row[3]), {}});
    }
    for (const auto& row :
         db->run("SELECT a.login, t.device, t.created, t.seen FROM tokens t"
                 " JOIN accounts a ON a.id = t.account_id ORDER BY a.login, t.created")) {
        // The two reads are not one transaction, so a token may belong to an account created
        // between them; it is left out.
        if (auto at = index.find(row[0]); at != index.end()) {
            list[at->second].devices.push_back({row[1], sqlInt(row[2]), sqlInt(row[3])});
        }
    }
    return list;
}

bool SqlStore::deleteAccount(const std::string& login) {
    return pool_->transaction([&](SqlConnection& db) {
        auto rows = db.run("SELECT id FROM accounts WHERE login = $1", {login});
        if (rows.empty()) {
            return false;
        }
        const int64_t id = sqlInt(rows[0][0]);
        // The account row goes last, as the others refer to it. The deletes are spelled out
        // although the schema cascades, because SQLite cascades only on connections where foreign
        // keys are switched on.
        for (const char* statement :
             {"DELETE FROM records WHERE account_id = $1",
              "DELETE FROM tokens WHERE account_id = $1", "DELETE FROM codes WHERE account_id = $1",
              "DELETE FROM accounts WHERE id = $1"}) {
            db.run(statement, {id});
        }
        return true;
    });
}

bool SqlStore::addCode(const std::string& codeHash, const std::string& login, int64_t expires) {
    // The insert finds the account itself, so an unknown login inserts nothing, returns no row and
    // gives false.
    return !pool_->lease()
                ->run(
                    "INSERT INTO codes (hash, account_id, expires)"
                    " SELECT CAST($1 AS TEXT), id, CAST($2 AS BIGINT) FROM accounts WHERE login = "
                    "$3"
                    " RETURNING account_id",
                    {codeHash, expires, login})
                .empty();
}

// A code works once: DELETE with RETURNING finds and removes it in one step, so of two concurrent
// calls only one gets the account. Expired codes are removed first, which is why the second delete
// tests no time. An unknown code returns normally, so that sweep is committed. The auth hash is
// left empty in the result.
std::optional<AccountRecord> SqlStore::takeCode(const std::string& codeHash, int64_t now) {
    return pool_->transaction([&](SqlConnection& db) -> std::optional<AccountRecord> {
        db.run("DELETE FROM codes WHERE expires <= $1", {now});
        auto rows = db.run("DELETE FROM codes WHERE hash = $1 RETURNING account_id", {codeHash});
        if (rows.empty()) {
            return std::nullopt;
        }
        auto account =
            db.run("SELECT id, login, email FROM accounts WHERE id = $1", {sqlInt(rows[0][0])});
        if (account.empty()) {
            return std::nullopt;
        }
        return AccountRecord{sqlInt(account[0][0]), account[0][1], account[0][2], {}};
    });
}

void SqlStore::addToken(const std::string& tokenHash, int64_t accountId, const std::string& device,
                        int64_t now) {
    // $4 is bound once and used twice: a new token counts as seen when it is created.
    pool_->lease()->run(
        "INSERT INTO tokens (hash, account_id, device, created, seen) VALUES ($1, $2, $3, $4, $4)",
        {tokenHash, accountId, device, now});
}

std::optional<TokenOwner> SqlStore::tokenOwner(const std::string& tokenHash, int64_t now) {
    // Both statements share this lease. Asking for a second one while holding it could wait
    // forever in a pool of one connection.
    auto db = pool_->lease();
    auto rows = db->run(
        "SELECT t.account_id, a.login, t.seen FROM tokens t JOIN accounts a ON a.id = t.account_id"
        " WHERE t.hash = $1",
        {tokenHash});
    if (rows.empty()) {
        return std::nullopt;
    }
    // A token seen at 1000000 is not written again at 1060000, but is at 1060001.
    if (sqlInt(rows[0][2]) < now - seenResolution) {
        db->run("UPDATE tokens SET seen = $1 WHERE hash = $2", {now, tokenHash});
    }
    return TokenOwner{sqlInt(rows[0][0]), rows[0][1]};
}

void SqlStore::dropToken(const std::string& tokenHash) {
    pool_->lease()->run("DELETE FROM tokens WHERE hash = $1", {tokenHash});
}

int SqlStore::revokeTokens(const std::string& login, const std::optional<std::string>& device) {
    // Without a device all the login's tokens go. RETURNING gives one row for each token deleted,
    // so the row count is the answer, and 0 for an unknown login.
    const std::string owner = "account_id IN (SELECT id FROM accounts WHERE login = $1)";
    auto rows =
        device ? pool_->lease()->run(
                     "DELETE FROM tokens WHERE " + owner + " AND device = $2 RETURNING 1",
                     {login, *device})
               : pool_->lease()->run("DELETE FROM tokens WHERE " + owner + " RETURNING 1", {login});
    return static_cast<int>(rows.size());
}

// The window is fixed at its first attempt and does not slide. With a window of 1000 and a first
// attempt at 5000, one at 5999 adds to the count, while one at 6000 starts again at 1 with `first`
// 6000. The sweep goes by this call's window for every key in the table, takeTurn's included.
Attempts SqlStore::countAttempt(const std::string& key, int64_t now, int64_t window) {
    // Windows long gone are dropped as new attempts come.
    const auto results = pool_->runCommitted(
        {{"DELETE FROM attempts WHERE first <= $1", {now - 2 * window}},
         {"INSERT INTO attempts (key, count, first, last) VALUES ($1, 1, $2, $2)"
          " ON CONFLICT (key) DO UPDATE SET"
          " count = CASE WHEN attempts.first <= $3 THEN 1 ELSE attempts.count + 1 END,"
          " first = CASE WHEN attempts.first <= $3 THEN excluded.first ELSE attempts.first END,"
          " last = excluded.last RETURNING count, last",
          {key, now, now - window}}});
    // The upsert returns a row whether it inserted or updated, so the index needs no test.
    const auto& row = results[1][0];
    return Attempts{sqlInt(row[0]), sqlInt(row[1])};
}

Attempts SqlStore::attempts(const std::string& key, int64_t now, int64_t window) {
    // The exact opposite of countAttempt's `first <= now - window`, so a window that is over reads
    // as no attempts even while its row is still stored.
    auto rows = pool_->lease()->run(
        "SELECT count, last FROM attempts WHERE key = $1 AND first > $2", {key, now - window});
    return rows.empty() ? Attempts{} : Attempts{sqlInt(rows[0][0]), sqlInt(rows[0][1])};
}

void SqlStore::clearAttempts(const std::string& key) {
    pool_->lease()->run("DELETE FROM attempts WHERE key = $1", {key});
}

// Gives each caller the time of its turn: `spacing` after the last turn, or `now` if that is
// later. With spacing 100 and longest 250, calls made at 1000 get 1000, 1100 and 1200; the fourth
// would get 1300, past 1250, so the WHERE fails, no row comes back and the answer is empty. A
// refused call leaves `last` alone, so it does not lengthen the queue. One statement reads and
// raises `last`, so concurrent callers do not get the same turn.
std::optional<int64_t> SqlStore::takeTurn(const std::string& key, int64_t now, int64_t spacing,
                                          int64_t longest) {
    // `last` is the latest turn taken; the row goes with the old attempts.
    const auto results = pool_->runCommitted(
        {{"INSERT INTO attempts (key, count, first, last) VALUES ($1, 1, $2, $2)"
          " ON CONFLICT (key) DO UPDATE SET count = attempts.count + 1, last = CASE WHEN"
          " attempts.last + CAST($3 AS BIGINT) > excluded.last THEN attempts.last +"
          " CAST($3 AS BIGINT) ELSE excluded.last END"
          " WHERE attempts.last + CAST($3 AS BIGINT) <= excluded.last + CAST($4 AS BIGINT)"
          " RETURNING last",
          {key, now, spacing, longest}}});
    if (results[0].empty()) {
        return std::nullopt;
    }
    return sqlInt(results[0][0][0]);
}

std::optional<CursorBasis> SqlStore::cursorBasis(int64_t accountId) {
    // The first value adds the hub's epoch to the account's own, so a change of either one alone
    // changes it. The account's own comes separately too, as startAccountOver wants it for `seen`.
    // One statement reads all three, so they belong to the same moment.
    auto rows = pool_->lease()->run(
        "SELECT (SELECT value FROM hub_state WHERE name = 'epoch') + epoch, epoch, last_seq"
        " FROM accounts WHERE id = $1",
        {accountId});
    if (rows.empty()) {
        return std::nullopt;
    }
    return CursorBasis{sqlInt(rows[0][0]), sqlInt(rows[0][1]), sqlInt(rows[0][2])};
}

namespace {

// A new epoch drawn at random, so that a store put back to an older copy (even
// the same copy twice) does not give out again an epoch it gave out before.
int64_t drawnEpoch(int64_t current) {
    // Starting from `current` makes the loop run at least once, and it repeats until the masked
    // value differs. Each byte is widened before its shift, since a high byte shifted by 24 would
    // not fit an int. Bytes 1, 2, 0, 0 make 513 before the mask.
    int64_t drawn = current;
    while (drawn == current) {
        const std::vector<uint8_t> bytes = platform::randomBytes(4);
        drawn = int64_t{bytes[0]} | int64_t{bytes[1]} << 8 | int64_t{bytes[2]} << 16 |
                int64_t{bytes[3]} << 24;
        drawn &= epochMask;
    }
    return drawn;
}

}  // namespace

int64_t SqlStore::startOver() {
    return pool_->transaction([&](SqlConnection& db) {
        // The schema inserts this row at every start, so it can be read without a test for an
        // empty result.
        const int64_t current =
            sqlInt(db.run("SELECT value FROM hub_state WHERE name = 'epoch'")[0][0]);
        const int64_t drawn = drawnEpoch(current);
        db.run("UPDATE hub_state SET value = $1 WHERE name = 'epoch'", {drawn});
        return drawn;
    });
}

int64_t SqlStore::startAccountOver(int64_t accountId, int64_t seen) {
    // Compare and set: the update applies only while the account's epoch is still `seen`. When two
    // callers saw the same epoch, the first one's draw stands, the second one's update matches
    // nothing, and its SELECT returns the epoch the first one set. The result includes the hub's
    // epoch, as in cursorBasis; it is 0 when the account is gone.
    const int64_t drawn = drawnEpoch(seen);
    const auto rows = pool_->runCommitted(
        {{"UPDATE accounts SET epoch = $1 WHERE id = $2 AND epoch = $3", {drawn, accountId, seen}},
         {"SELECT (SELECT value FROM hub_state WHERE name = 'epoch') + epoch FROM accounts"
          " WHERE id = $1",
          {accountId}}});
    return rows[1].empty() ? 0 : sqlInt(rows[1][0][0]);
}

std::vector<RemoteItem> SqlStore::recordsAfter(int64_t accountId, const std::string& collection,
                                               int64_t since, int limit,
                                               const std::string& exceptId, bool& more,
                                               size_t maxBytes) {
    auto db = pool_->lease();
    // The sizes first, so that only the records that fit are ever read.
    const auto sizes =
        db->run(std::string("SELECT seq, ") + recordSize +
                    " FROM records WHERE account_id = $1 AND coll = $2 AND seq > $3 AND id <> $4"
                    " ORDER BY seq LIMIT $5",
                {accountId, collection, since, exceptId, int64_t{limit} + 1});
    size_t fit = 0;
    // With maxBytes 100 and sizes 60, 30 and 20 the sums are 60, 90 and 110, so two records fit
    // and `more` is true. The first is taken whatever its size; otherwise a record larger than
    // maxBytes would give an empty page each time and the reader could not get past it.
    for (size_t bytes = 0; fit < sizes.size() && fit < static_cast<size_t>(limit); ++fit) {
        bytes += static_cast<size_t>(sqlInt(sizes[fit][1]));
        if (fit > 0 && bytes > maxBytes) {
            break;
        }
    }
    more = fit < sizes.size();
    // Nothing was found or the limit is 0; the next query reads sizes[fit - 1] and needs at least
    // one.
    if (fit == 0) {
        return {};
    }
    // A record replaced meanwhile has a number past the last that fit, and
    // comes in a later page.
    auto rows = db->run(std::string(recordColumns) +
                            "WHERE account_id = $1 AND coll = $2 AND seq > $3 AND seq <= $4"
                            " AND id <> $5 ORDER BY seq LIMIT $6",
                        {accountId, collection, since, sqlInt(sizes[fit - 1][0]), exceptId,
                         static_cast<int64_t>(fit)});
    std::vector<RemoteItem> items;
    items.reserve(rows.size());
    for (const auto& row : rows) {
        items.push_back(recordOf(row));
    }
    return items;
}

std::optional<RemoteItem> SqlStore::record(int64_t accountId, const std::string& collection,
                                           const std::string& id) {
    // A deleted record is returned with its flag set, not as missing, and an id held in another
    // collection is not found.
    auto rows = pool_->lease()->run(
        std::string(recordColumns) + "WHERE account_id = $1 AND coll = $2 AND id = $3",
        {accountId, collection, id});
    if (rows.empty()) {
        return std::nullopt;
    }
    return recordOf(rows[0]);
}

PushResult SqlStore::push(int64_t accountId, const std::string& collection,
                          const std::vector<RemoteItem>& items, int64_t quotaBytes) {
    // The code below counts on at least one item; an empty push takes no lock and uses no number.
    if (items.empty()) {
        return {};
    }
    struct Full {};
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& item : items) {
        ids.push_back(item.id);
    }
    // What the pushed ids hold as stored.
    const std::string storedSum = std::string("COALESCE(SUM(") + recordSize +
                                  "), 0) FROM records WHERE account_id = $1 AND id IN (" +
                                  pool_->dialect().jsonTexts + ")";
    const std::string pushedBytes = "(SELECT " + storedSum + ")";
    const std::string idList = ids.dump();
    const auto count = static_cast<int64_t>(items.size());
    // The whole push as one batch with the transaction's start (on
    // PostgreSQL, one round trip), the account's row lock taken first: pushes of one account go one
    // at a time, and the lock is held no longer than the batch and its commit. The account's bytes
    // lose what the pushed ids held and gain what they hold afterwards.
    std::vector<SqlStatement> batch;
    batch.push_back(
        {"UPDATE accounts SET last_seq = last_seq + $1 WHERE id = $2 RETURNING last_seq",
         {count, accountId}});
    batch.push_back({"UPDATE accounts SET used_bytes = used_bytes - " + pushedBytes +
                         " WHERE id = $1 RETURNING used_bytes",
                     {accountId, idList}});
    // The check needs these bytes on their own to tell growth from what was already there. It must
    // run before the upserts change them.
    batch.push_back({"SELECT " + storedSum, {accountId, idList}});
    const std::string upsert = keepNewerStatement(pool_->dialect());
    for (int64_t i = 0; i < count; ++i) {
        const auto& item = items[static_cast<size_t>(i)];
        // The numbers follow the order of the items: with last_seq raised from 10 to 13 by three
        // items, the offsets 2, 1, 0 give 11, 12 and 13. SqlBytes holds only a reference, so
        // `items` must outlive the batch, as the caller's vector does.
        batch.push_back({upsert,
                         {accountId, item.id, collection, count - 1 - i, item.updated,
                          int64_t{item.deleted ? 1 : 0}, SqlBytes{item.blob}}});
    }
    batch.push_back({"UPDATE accounts SET used_bytes = used_bytes + " + pushedBytes +
                         " WHERE id = $1 RETURNING used_bytes",
                     {accountId, idList}});
    try {
        // Results are read by position: the counter, the bytes without the pushed ids, the bytes
        // those ids held, one entry for each upsert, and last the new total. A statement added to
        // the batch shifts them.
        return pool_->transaction(batch, [&](const std::vector<std::vector<SqlRow>>& results) {
            PushResult result;
            const auto& counter = results.front();
            // With no account row the other updates returned nothing either, so this test has to
            // come before any of their rows is read.
            if (counter.empty()) {
                return result;  // the account was deleted meanwhile
            }
            const int64_t used = sqlInt(results.back()[0][0]);
            // With 1000 bytes used, 200 of them in the pushed ids, the first update leaves 800; if
            // the ids then hold 350, the total is 1150 and the growth 150. Only growth is refused:
            // an account already over its quota can still push records that shrink it or leave it
            // level.
            const int64_t growth = used - sqlInt(results[1][0][0]) - sqlInt(results[2][0][0]);
            if (growth > 0 && used > quotaBytes) {
                throw Full{};  // rolls the push back
            }
            const int64_t last = sqlInt(counter[0][0]);
            // One number for each item in the order pushed, also for an item whose stored version
            // was kept.
            for (int64_t seq = last - count + 1; seq <= last; ++seq) {
                result.seqs.push_back(seq);
            }
            return result;
        });
    } catch (const Full&) {
        // The raised last_seq was rolled back with the records, so a refused push leaves no gap in
        // the numbers.
        return {{}, true};
    }
}

}  // namespace hub
