/*
 * Turns a batch of logins into a sorted risk report, grouping them by password digests so that
 * pairs need not be compared. A first pass computes the keys and fills the groups, breach counts
 * are then fetched in one batch, and a second pass builds a finding for each login and keeps it
 * only if a reason applies. The caches, the master password's keys and the open list are shared
 * between calls under one mutex, which is not held while a list is opened or searched or a
 * strength is estimated. A generation number read at the start tells a run whether the caches were
 * dropped meanwhile.
 */
#include "health/health_check.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "health/breach_list.h"

namespace health {

namespace {

constexpr int64_t dayMs = 24LL * 60 * 60 * 1000;

using Group = std::vector<uint32_t>;
using Groups = std::unordered_map<Digest, Group, DigestHash>;

// OPENSSL_cleanse is used because a plain memset on memory about to be released may be optimised
// away. The string keeps its length; its bytes become zero.
void wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
}

// The ids of the other logins, at most listedOthers, and how many.
void listOthers(const std::vector<LoginSample>& samples, const std::vector<uint32_t>& others,
                std::vector<std::string>& ids, size_t& count) {
    count = others.size();
    for (size_t k = 0; k < others.size() && k < listedOthers; ++k) {
        ids.push_back(samples[others[k]].id);
    }
}

// Needs findings with at least one reason, which `run` ensures by dropping the others. An earlier
// enum value wins, then the longer list of reasons, then the title: {breached} comes before
// {reused, weak, old}, which comes before {reused, old}.
bool moreSevere(const Finding& a, const Finding& b) {
    if (a.reasons.front() != b.reasons.front()) {
        return a.reasons.front() < b.reasons.front();
    }
    if (a.reasons.size() != b.reasons.size()) {
        return a.reasons.size() > b.reasons.size();
    }
    return a.title < b.title;
}

}  // namespace

LoginSample::~LoginSample() {
    wipe(pass);
}

HealthCheck::HealthCheck() = default;
HealthCheck::~HealthCheck() = default;

void HealthCheck::rememberMaster(std::string_view password) {
    std::vector<Digest> keys = variantKeys(password);
    // A password such as "abc" is too short to have any variant key, so without its exact key a
    // login using it would not be recognised.
    keys.push_back(exactKey(password));
    std::lock_guard lock(mutex_);
    masterKeys_ = std::move(keys);
}

// A run already under way keeps its own copy of the master keys and its own reference to the list,
// so it can finish. Raising the generation stops it from refilling the caches cleared here.
void HealthCheck::forget() {
    std::lock_guard lock(mutex_);
    masterKeys_.clear();
    strengths_.clear();
    breachCounts_.clear();
    breaches_.reset();
    ++generation_;
}

// The list is opened without the lock, so two runs may both open the same source; the later one is
// kept. A replaced list lives on until the last run holding it ends.
std::shared_ptr<const BreachList> HealthCheck::breachList(const std::filesystem::path& source,
                                                          std::optional<VaultError>& error) {
    {
        std::lock_guard lock(mutex_);
        if (breaches_ && breaches_->source() == source) {
            return breaches_;
        }
    }
    std::shared_ptr<const BreachList> opened;
    try {
        opened = std::make_shared<const BreachList>(source);
    } catch (const std::system_error&) {
        error = VaultError(Message::breachListUnreadable, source.string());
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    breaches_ = opened;
    // Cached counts belong to the list they were read from and would be wrong for another one.
    breachCounts_.clear();
    return opened;
}

Report HealthCheck::run(std::vector<LoginSample> samples, const std::filesystem::path& breachSource,
                        int64_t now) {
    Report report;
    std::shared_ptr<const BreachList> breaches;
    if (!breachSource.empty()) {
        // A list that cannot be opened does not end the run: the error goes into the report and
        // the other checks go on.
        breaches = breachList(breachSource, report.breachError);
        report.breachChecked = breaches != nullptr;
    }
    std::unordered_set<Digest, DigestHash> master;
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // A copy lets the loop below test keys without taking the lock, and keeps the whole run on
        // one master password.
        master.insert(masterKeys_.begin(), masterKeys_.end());
        generation = generation_;
    }

    // Equal passwords share their exact key, similar ones a variant key.
    const size_t n = samples.size();
    std::vector<Digest> exact(n);
    std::vector<std::vector<Digest>> variants(n);
    Groups byExact, byVariant;
    for (uint32_t i = 0; i < n; ++i) {
        if (samples[i].pass.empty()) {
            continue;
        }
        ++report.checked;
        exact[i] = exactKey(samples[i].pass);
        byExact[exact[i]].push_back(i);
        variants[i] = variantKeys(samples[i].pass);
        // One password can yield the same key several times: "aaaaaa" gives eight keys, but taking
        // out any one letter leaves the same text, so three remain. Without this its index would
        // be entered repeatedly in one group.
        std::sort(variants[i].begin(), variants[i].end());
        variants[i].erase(std::unique(variants[i].begin(), variants[i].end()), variants[i].end());
        for (const Digest& key : variants[i]) {
            byVariant[key].push_back(i);
        }
    }

    // Breach counts by the exact key: the passwords not cached yet are looked
    // up together, which a list not in memory answers far sooner.
    std::unordered_map<Digest, uint64_t, DigestHash> breachCounts;
    if (breaches) {
        std::vector<uint32_t> asked;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [key, members] : byExact) {
                auto cached = breachCounts_.find(key);
                if (cached != breachCounts_.end()) {
                    breachCounts.emplace(key, cached->second);
                } else {
                    // Members of a group have the same password, so one look-up answers for them
                    // all.
                    asked.push_back(members.front());
                }
            }
        }
        std::vector<std::string> hashes;
        for (uint32_t i : asked) {
            hashes.push_back(breach::sha1Hex(samples[i].pass));
        }
        std::vector<uint64_t> counts = breaches->seenHashes(hashes);
        // These are unsalted hashes, which can be matched against guessed passwords, so they are
        // cleared like the passwords themselves.
        for (std::string& hash : hashes) {
            wipe(hash);
        }
        std::lock_guard lock(mutex_);
        for (size_t k = 0; k < asked.size(); ++k) {
            // `seenHashes` answers in the order asked, so counts[k] belongs to asked[k]. This run
            // uses the count in any case; the shared cache takes it only if the list is still the
            // current one and `forget` has not been called since the start.
            breachCounts.emplace(exact[asked[k]], counts[k]);
            if (breaches_ == breaches && generation_ == generation) {
                breachCounts_.emplace(exact[asked[k]], counts[k]);
            }
        }
    }

    for (uint32_t i = 0; i < n; ++i) {
        LoginSample& sample = samples[i];
        if (sample.pass.empty()) {
            continue;
        }
        Finding finding;

        // The checks from here on follow the order of Reason, because moreSevere takes the first
        // reason as the worst. A new check belongs at the place of its enum value.
        if (breaches) {
            // The key is always present: the batch above entered every group's key, from the cache
            // or from the list.
            finding.breachCount = breachCounts[exact[i]];
            if (finding.breachCount > 0) {
                finding.reasons.push_back(Reason::breached);
            }
        }

        bool likeMaster = master.contains(exact[i]) ||
                          std::any_of(variants[i].begin(), variants[i].end(),
                                      [&](const Digest& key) { return master.contains(key); });
        if (likeMaster) {
            finding.reasons.push_back(Reason::master);
        }

        Group same;
        for (uint32_t j : byExact[exact[i]]) {
            if (j != i) {
                same.push_back(j);
            }
        }
        if (!same.empty()) {
            finding.reasons.push_back(Reason::reused);
            listOthers(samples, same, finding.reusedWith, finding.reusedCount);
        }

        // The words come from these three, so they key the cache as well.
        std::string keyed = sample.pass;
        // The zero byte marks where each field begins. Without it, title "ab" with user "c" would
        // share a key with title "a" and user "bc".
        for (const std::string* text : {&sample.title, &sample.user, &sample.url}) {
            keyed += '\0';
            keyed += *text;
        }
        Digest strengthKey = exactKey(keyed);
        wipe(keyed);
        {
            std::unique_lock lock(mutex_);
            auto cached = strengths_.find(strengthKey);
            if (cached != strengths_.end()) {
                finding.strength = cached->second;
            } else {
                // Estimating is slow, so other runs may use the cache meanwhile. Two runs may work
                // out the same strength; `emplace` then keeps the first. The iterator from before
                // the unlock must not be used after it.
                lock.unlock();
                finding.strength = strength::estimate(
                    sample.pass, strength::wordsOf(sample.title, sample.user, sample.url));
                lock.lock();
                if (generation_ == generation) {
                    strengths_.emplace(strengthKey, finding.strength);
                }
            }
        }
        // Counting characters costs more than the rest of a warm check; only a
        // grade above weak needs it.
        finding.tooShort =
            finding.strength.score > strength::weakScore && strength::tooShort(sample.pass);
        if (strength::judged(finding.strength, finding.tooShort).score <= strength::weakScore) {
            finding.reasons.push_back(Reason::weak);
        }

        Group similar;
        for (const Digest& key : variants[i]) {
            for (uint32_t j : byVariant[key]) {
                // Equal passwords share all their variant keys too, but they are already reported
                // as reused.
                if (j != i && exact[j] != exact[i]) {
                    similar.push_back(j);
                }
            }
        }
        // Two passwords can meet under more than one key: "summer1" and "summer2" share both the
        // core "summer" and the text left without the last character. Duplicates must go before
        // the size is taken as similarCount.
        std::sort(similar.begin(), similar.end());
        similar.erase(std::unique(similar.begin(), similar.end()), similar.end());
        if (!similar.empty()) {
            finding.reasons.push_back(Reason::similar);
            listOthers(samples, similar, finding.similarTo, finding.similarCount);
        }

        finding.changed = sample.passChanged > 0 ? sample.passChanged : sample.updated;
        // The limit is 31,536,000,000 ms, beyond 32 bits. A password exactly 365 days old is not
        // yet old, and a change time in the future gives a negative age, which never is.
        if (now - finding.changed > oldAfterDays * dayMs) {
            finding.reasons.push_back(Reason::old);
        }

        if (!finding.reasons.empty()) {
            // Copied, not moved: later findings may still list this login's id through listOthers.
            finding.id = sample.id;
            finding.title = sample.title;
            finding.user = sample.user;
            report.findings.push_back(std::move(finding));
        }
    }
    std::sort(report.findings.begin(), report.findings.end(), moreSevere);
    return report;
}

}  // namespace health
