#pragma once
// EntryIndex: where the first entry with each id sits in the store, so that a
// batch of changes (an import, a pulled page, the results of a push) finds
// its entries without scanning the store once per record. Positions stay
// true while entries are only replaced in place or appended (and add() told).

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vault/records.h"

class EntryIndex {
  public:
    explicit EntryIndex(const std::vector<Entry>& entries) {
        positions_.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            positions_.emplace(entries[i].id, i);  // keeps the first of equal ids
        }
    }

    std::optional<size_t> find(const std::string& id) const {
        auto found = positions_.find(id);
        return found == positions_.end() ? std::nullopt : std::optional(found->second);
    }

    // Records an entry appended at `position`.
    void add(const std::string& id, size_t position) { positions_.emplace(id, position); }

  private:
    std::unordered_map<std::string, size_t> positions_;
};
