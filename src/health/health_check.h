#pragma once
// HealthCheck: the password health report over the logins of a vault. Each
// login with a password appears once, with every reason it is at risk: weak,
// reused, similar to another, like the master password, old, breached.
// Strength and breach answers are cached per password for the session; the
// cache and the master password's keys live in memory only, until `forget`
// (the vault locks).
//
// Thread rules: every method may be called from any thread; `run` calls may
// overlap (the cache has its own lock).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "health/password_keys.h"
#include "health/strength.h"
#include "vault/vault_error.h"

class BreachList;

namespace health {

// One login as the report reads it. The password is wiped when dropped.
struct LoginSample {
    std::string id, title, user, url, pass;
    // Milliseconds since 1970 of the last password change; 0 when unknown.
    int64_t passChanged = 0;
    // Milliseconds since 1970 of the item's last change.
    int64_t updated = 0;

    LoginSample() = default;
    LoginSample(LoginSample&&) = default;
    LoginSample& operator=(LoginSample&&) = default;
    ~LoginSample();
};

// Most severe first: the report is sorted by the most severe reason.
enum class Reason { breached, master, reused, weak, similar, old };

struct Finding {
    std::string id, title, user;
    std::vector<Reason> reasons;  // in the order of Reason
    // The estimate itself; shown as strength::judged with tooShort, which is
    // set only where it changes the grade (a grade above weak).
    strength::Strength strength;
    bool tooShort = false;
    // The other logins with the same password, and with a similar one: at
    // most listedOthers ids each, and how many there are in all.
    std::vector<std::string> reusedWith, similarTo;
    size_t reusedCount = 0, similarCount = 0;
    // When the password last changed (milliseconds since 1970).
    int64_t changed = 0;
    // How often the password was seen in breaches.
    uint64_t breachCount = 0;
};

struct Report {
    // Only the logins with at least one reason, most severe first.
    std::vector<Finding> findings;
    // Logins with a password, looked at.
    size_t checked = 0;
    // A breach list was given and opened.
    bool breachChecked = false;
    // Why the breach list given could not be opened.
    std::optional<VaultError> breachError;
};

constexpr size_t listedOthers = 20;
// Passwords older than this many days are old.
constexpr int64_t oldAfterDays = 365;

class HealthCheck {
  public:
    HealthCheck();
    ~HealthCheck();

    // Keeps the master password's keys (never the password) for the
    // "like the master password" reason.
    void rememberMaster(std::string_view password);
    // Drops the cache and the master password's keys.
    void forget();

    // The report at `now` (milliseconds since 1970). `breachSource` empty:
    // no breach check. Never throws but out of memory.
    Report run(std::vector<LoginSample> samples, const std::filesystem::path& breachSource,
               int64_t now);

  private:
    // The list for `source`, opened once while the source stays the same;
    // sets `error` when it cannot be opened.
    std::shared_ptr<const BreachList> breachList(const std::filesystem::path& source,
                                                 std::optional<VaultError>& error);

    std::mutex mutex_;
    std::vector<Digest> masterKeys_;
    // Strength by the digest of the password with its words; breach counts by
    // the exact password's digest, for the list in `breaches_`.
    std::unordered_map<Digest, strength::Strength, DigestHash> strengths_;
    std::unordered_map<Digest, uint64_t, DigestHash> breachCounts_;
    std::shared_ptr<const BreachList> breaches_;
    // Counts `forget` calls: a run that began before one caches nothing.
    uint64_t generation_ = 0;
};

}  // namespace health
