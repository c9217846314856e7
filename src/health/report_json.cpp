/*
 * Converts reports and strength estimates to JSON. Each finding becomes one object that starts as
 * its judged strength and is then extended with the login's details, while its reasons are tallied
 * in the same pass.
 */
#include "health/report_json.h"

#include <nlohmann/json.hpp>

namespace health {

namespace {

// Must list every Reason, as the counts object gets its starting zeros from it.
constexpr Reason reasonOrder[] = {Reason::breached, Reason::master,  Reason::reused,
                                  Reason::weak,     Reason::similar, Reason::old};

}  // namespace

std::string_view reasonName(Reason reason) {
    switch (reason) {
        case Reason::breached:
            return "breached";
        case Reason::master:
            return "master";
        case Reason::reused:
            return "reused";
        case Reason::weak:
            return "weak";
        case Reason::similar:
            return "similar";
        case Reason::old:
            return "old";
    }
    // Reached only by a value outside the enum; a new Reason needs its own case above.
    return "";
}

nlohmann::json strengthJson(const strength::Strength& strength) {
    return {{"score", strength.score},
            {"guesses", strength.guesses},
            {"hint", strength.hint ? messageText(*strength.hint) : ""}};
}

nlohmann::json reportJson(const Report& report) {
    auto counts = nlohmann::json::object();
    // The zeros let the page find every reason, even unused ones, and give the tally below a
    // number to read: a missing key would be null, and `get` would throw.
    for (Reason reason : reasonOrder) {
        counts[reasonName(reason)] = 0;
    }
    auto items = nlohmann::json::array();
    for (const Finding& finding : report.findings) {
        auto reasons = nlohmann::json::array();
        for (Reason reason : finding.reasons) {
            reasons.push_back(reasonName(reason));
            // A login counts once under each of its reasons, so the counts may add up to more than
            // the number of items.
            counts[reasonName(reason)] = counts[reasonName(reason)].get<int64_t>() + 1;
        }
        // Judged here because the finding holds the raw estimate; otherwise a short password could
        // be listed as weak beside a high score.
        auto item = strengthJson(strength::judged(finding.strength, finding.tooShort));
        item.update({{"id", finding.id},
                     {"title", finding.title},
                     {"user", finding.user},
                     {"reasons", std::move(reasons)},
                     {"reusedWith", finding.reusedWith},
                     {"reusedCount", finding.reusedCount},
                     {"similarTo", finding.similarTo},
                     {"similarCount", finding.similarCount},
                     {"changed", finding.changed},
                     {"breachCount", finding.breachCount}});
        items.push_back(std::move(item));
    }
    return {{"checked", report.checked},
            {"breachChecked", report.breachChecked},
            {"breachError", report.breachError ? report.breachError->message() : ""},
            {"counts", std::move(counts)},
            {"items", std::move(items)}};
}

}  // namespace health
