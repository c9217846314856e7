#pragma once
// ItemFeed: what the page was last sent of the item list, so that a change
// reaches it as the items that changed instead of the whole list again.
// Every publication gets the next revision; a change names only the items
// added or changed since the previous one and the ids removed, and applying
// it to the list of that revision gives exactly the vault's current list
// (kept items in place, removed ones out, new ones at the end).
//
// Thread rules: owner thread only, like the vault it reads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/json_text.h"

class Vault;

class ItemFeed {
  public:
    // What changed between two publications, as JSON arrays.
    struct Change {
        // The added and changed items, in list order.
        format::JsonText changed;
        // The ids of the items gone.
        std::string removed;
    };

    // The revision of the last publication; 0 before the first.
    uint64_t revision() const { return revision_; }

    // Publishes the whole list: the next revision starts from it. Returns the
    // list as one JSON array (wiped when the last holder drops it).
    std::shared_ptr<const std::string> whole(const Vault& vault);

    // Publishes the change since the last publication, or none when the
    // whole list has to go instead: nothing published yet, the vault locked
    // or unlocked since, or its order changed other than by appending. After
    // none nothing is published; call whole then.
    std::optional<Change> change(const Vault& vault);

    // Forgets the list (after a lock): the next publication is whole.
    void forget();

  private:
    // Where one item's text lies in the published list text.
    struct Slot {
        std::string id;
        size_t offset = 0;
        size_t length = 0;
    };
    struct Published {
        std::shared_ptr<const std::string> text;
        std::vector<Slot> slots;
        std::unordered_map<std::string, size_t> byId;
        bool locked = true;
    };

    // The vault's list text, with every item's place in it.
    static Published read(const Vault& vault);
    // The same, the list written out here: when the vault's text does not
    // hold as many items as its list.
    static Published written(const Vault& vault);
    // Whether the vault's list is the one last published: the vault keeps
    // its list text until its items change.
    bool unchanged(const Vault& vault) const;

    uint64_t revision_ = 0;
    std::optional<Published> published_;
};
