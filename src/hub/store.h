#pragma once
// Store: everything the hub keeps, behind one interface with a SQLite and a
// PostgreSQL implementation. Secrets arrive here already hashed: tokens,
// invites and codes as SHA-256 digests, authentication keys as Argon2id.
//
// Thread-safe: every method may run on many threads at once, and several
// processes may share one PostgreSQL database. Failures of the database throw
// std::runtime_error. Times are milliseconds since 1970.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/hub_wire.h"

namespace hub {

struct AccountRecord {
    int64_t id = 0;
    std::string login;
    std::string email;
    std::string authHash;
};

struct Device {
    std::string name;
    int64_t signedIn = 0;
    int64_t lastSeen = 0;
};

struct AccountSummary {
    std::string login;
    int64_t created = 0;
    int64_t records = 0;
    int64_t bytes = 0;  // what counts against the quota
    std::vector<Device> devices;
};

struct TokenOwner {
    int64_t accountId = 0;
    std::string login;
};

enum class Registration { created, inviteRefused, loginTaken };

// Sign-in attempts counted under a key within a window: how many, and when
// the last was counted.
struct Attempts {
    int64_t count = 0;
    int64_t last = 0;
};

// What a push did: the numbers given to its records, in order; none when the
// account is gone. `full`: the push would have taken the account past its
// quota, and nothing of it was stored.
struct PushResult {
    std::vector<int64_t> seqs;
    bool full = false;
};

// What a pull checks a device's cursor against: the epoch of the account's
// cursors, which a restore from a backup renews (the store's epoch, which the
// operator renews for every account, with the account's own, which a pull
// renews when it finds the account's numbers went back), and the last
// number the account gave out.
// A cursor keeps the low bits of its epoch: those tell one epoch from another.
constexpr int64_t epochMask = (int64_t{1} << 22) - 1;

struct CursorBasis {
    int64_t epoch = 0;
    int64_t accountEpoch = 0;
    int64_t lastSeq = 0;
};

class Store {
  public:
    virtual ~Store() = default;

    // Invites and sign-in codes are single use: taking one removes it.
    virtual void addInvite(const std::string& inviteHash, int64_t expires) = 0;
    // Whether an unexpired invite has this hash (it stays unused).
    virtual bool hasInvite(const std::string& inviteHash, int64_t now) = 0;
    // Takes the invite and creates the account in one transaction; a taken
    // login leaves the invite unused.
    virtual Registration registerAccount(const std::string& inviteHash,
                                         const AccountRecord& account, int64_t now,
                                         int64_t& accountId) = 0;
    virtual std::optional<AccountRecord> account(const std::string& login) = 0;
    virtual std::vector<AccountSummary> accounts() = 0;
    // Removes the account with its records, tokens and codes; false when unknown.
    virtual bool deleteAccount(const std::string& login) = 0;

    // False when the login is unknown.
    virtual bool addCode(const std::string& codeHash, const std::string& login,
                         int64_t expires) = 0;
    // The code's account (without its hash) while the code is unexpired.
    virtual std::optional<AccountRecord> takeCode(const std::string& codeHash, int64_t now) = 0;

    virtual void addToken(const std::string& tokenHash, int64_t accountId,
                          const std::string& device, int64_t now) = 0;
    // The owner of a live token; marks the device as seen.
    virtual std::optional<TokenOwner> tokenOwner(const std::string& tokenHash, int64_t now) = 0;
    virtual void dropToken(const std::string& tokenHash) = 0;
    // Drops the tokens of a login (of one device name, when given); how many went.
    virtual int revokeTokens(const std::string& login,
                             const std::optional<std::string>& device) = 0;

    // Attempt counters, shared by every process on the store and kept across
    // restarts. A window starts with the first attempt counted under its key
    // and lasts `window` milliseconds. `countAttempt` adds one atomically and
    // returns the counters after it, so concurrent attempts each see their
    // own number.
    virtual Attempts countAttempt(const std::string& key, int64_t now, int64_t window) = 0;
    virtual Attempts attempts(const std::string& key, int64_t now, int64_t window) = 0;
    virtual void clearAttempts(const std::string& key) = 0;
    // Turns under a key, `spacing` apart: takes the next free one (at `now`
    // at the earliest) and returns its time; none when it is more than
    // `longest` after `now`. Atomic, like countAttempt.
    virtual std::optional<int64_t> takeTurn(const std::string& key, int64_t now, int64_t spacing,
                                            int64_t longest) = 0;

    // False when the account is unknown.
    virtual std::optional<CursorBasis> cursorBasis(int64_t accountId) = 0;
    // Starts a new epoch of the store: every cursor given out before is
    // refused from now on, so every device of every account pulls from the
    // start again. The new epoch is drawn at random, as for one account below.
    // Returns the store's epoch.
    virtual int64_t startOver() = 0;
    // The same for one account, when its epoch is still `seen` (several
    // processes may notice the same restore at once); the new epoch is drawn
    // at random, so that a store put back to an older copy does not give out
    // again an epoch it gave out before. Returns the account's CursorBasis
    // epoch afterwards.
    virtual int64_t startAccountOver(int64_t accountId, int64_t seen) = 0;

    // Up to `limit` records of the collection with seq above `since`, in seq
    // order, skipping `exceptId`, and no more of them than fit in `maxBytes`
    // (the first always goes, however large); and whether more follow the
    // last one. A record's bytes are its id's and its blob's.
    virtual std::vector<RemoteItem> recordsAfter(int64_t accountId, const std::string& collection,
                                                 int64_t since, int limit,
                                                 const std::string& exceptId, bool& more,
                                                 size_t maxBytes = SIZE_MAX) = 0;
    virtual std::optional<RemoteItem> record(int64_t accountId, const std::string& collection,
                                             const std::string& id) = 0;
    // Numbers every record with the next sequence numbers of the account, in
    // order, in one transaction; returns the numbers given. A record replaces
    // the stored one of its id only when it is newer (a later `updated`; equal
    // times are settled by the blob's bytes), except the header "_meta", which
    // the last push sets; the kept record takes the new number either way. A
    // record id lives in one collection at a time: a newer push to another
    // collection moves it.
    // The account's bytes (see recordsAfter) may not grow past `quotaBytes`:
    // a push that would take them there stores nothing. A replaced record
    // counts the difference of sizes, a kept one nothing, so a push that
    // shrinks the account always goes through.
    virtual PushResult push(int64_t accountId, const std::string& collection,
                            const std::vector<RemoteItem>& items,
                            int64_t quotaBytes = INT64_MAX) = 0;
};

}  // namespace hub
