#pragma once
// One item as `show` prints it: a card for people (labelled fields, dates in
// local time, a one-time code's current code and seconds left) or a JSON
// object for scripts. The password and the code's secret are left out unless
// revealed.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

// What a code item shows now.
struct CodeNow {
    std::string code;
    int64_t remaining = 0;
};

std::string itemCard(const nlohmann::json& item, const std::optional<CodeNow>& code, bool reveal);
nlohmann::json itemJson(const nlohmann::json& item, const std::optional<CodeNow>& code,
                        bool reveal);

// The name people know an item by: a title, a code's issuer, a passkey's site.
std::string itemName(const nlohmann::json& item);
// A code as people read it: "258 779".
std::string groupedCode(const std::string& code);
