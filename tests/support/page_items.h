#pragma once
// What the page does with an "items" event, for tests that follow the
// pushes as the page would: the removed ids go, a changed item replaces the
// one with its id in place, a new one goes at the end.

#include <algorithm>

#include <nlohmann/json.hpp>

inline void applyItemsChange(nlohmann::json& items, const nlohmann::json& changed,
                             const nlohmann::json& removed) {
    nlohmann::json kept = nlohmann::json::array();
    for (nlohmann::json& item : items) {
        if (std::find(removed.begin(), removed.end(), item["id"]) == removed.end()) {
            kept.push_back(std::move(item));
        }
    }
    for (const nlohmann::json& item : changed) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const nlohmann::json& held) {
            return held["id"] == item["id"];
        });
        if (same != kept.end()) {
            *same = item;
        } else {
            kept.push_back(item);
        }
    }
    items = std::move(kept);
}
