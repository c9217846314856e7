#pragma once
// The health report and a strength answer as the page and `vault-cli health
// --json` read them.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "health/health_check.h"
#include "health/strength.h"

namespace health {

// "breached", "master", "reused", "weak", "similar", "old".
std::string_view reasonName(Reason reason);

// {"score", "guesses", "hint"}: give it the estimate as judged (strength::judged),
// so that the page shows the grade and hint the report decides by.
nlohmann::json strengthJson(const strength::Strength& strength);

// {"checked", "breachChecked", "breachError", "counts": {reason: logins},
//  "items": [{"id", "title", "user", "reasons": [...], "score", "guesses",
//  "hint", "reusedWith", "reusedCount", "similarTo", "similarCount",
//  "changed", "breachCount"}]}, the items most severe first.
nlohmann::json reportJson(const Report& report);

}  // namespace health
