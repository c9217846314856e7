// Vault item operations: list, save, delete and the current one-time codes.

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

#include "codes/totp.h"
#include "format/hex.h"
#include "format/vault_item.h"
#include "platform/random_bytes.h"
#include "vault/crypto.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace {

std::string newId() {
    return format::lowerHex(platform::randomBytes(12));
}

// The item's "t" when it is text (compared without building JSON temporaries:
// codes() asks this of every item every second).
std::string_view typeOf(const nlohmann::json& item) {
    // find gives end() for a value that is not an object, so such an item has an empty type; the
    // view points into item and must not outlive it.
    auto t = item.find(format::item::typeKey);
    return t != item.end() && t->is_string() ? std::string_view(t->get_ref<const std::string&>())
                                             : std::string_view();
}

bool knownType(const nlohmann::json& item) {
    using format::item::knownTypes;
    return std::find(std::begin(knownTypes), std::end(knownTypes), typeOf(item)) !=
           std::end(knownTypes);
}

}  // namespace

// The shared filter of list, listText and codes: entries are visited in stored order, skipping
// deletions and those with no opened text in plain_.
template <typename Visit>
void Vault::forEachListed(Visit&& visit) const {
    for (const Entry& entry : stored_.entries) {
        if (entry.deleted) {
            continue;
        }
        auto found = plain_.find(entry.id);
        if (found != plain_.end()) {
            visit(entry, found->second);
        }
    }
}

std::vector<ListedItem> Vault::list() const {
    std::vector<ListedItem> items;
    items.reserve(plain_.size());
    forEachListed(
        [&](const Entry& entry, const PlainItem& plain) { items.emplace_back(entry, plain); });
    return items;
}

std::shared_ptr<const std::string> Vault::listText() const {
    if (!listText_) {
        std::string text = "[";
        // Listed items run a little longer than their sealed text.
        size_t estimate = 2;
        // Reserving enough up front matters beyond speed: a string that outgrows its buffer frees
        // the old one without wiping the passwords in it.
        for (const auto& [id, plain] : plain_) {
            estimate += plain.text().size() + id.size() + 48;
        }
        text.reserve(estimate);
        forEachListed([&](const Entry& entry, const PlainItem& plain) {
            if (text.size() > 1) {
                text += ',';
            }
            ListedItem(entry, plain).appendText(text);
        });
        text += ']';
        // It holds every password: wiped when the last answer or push that shares it is done.
        listText_ = std::shared_ptr<const std::string>(
            new std::string(std::move(text)), [](const std::string* dropped) {
                OPENSSL_cleanse(const_cast<char*>(dropped->data()), dropped->size());
                delete dropped;
            });
    }
    return listText_;
}

// Changes memory only, so the caller must persist or hand the returned record to undoSaves. The
// lock, type and UTF-8 checks and the sealing all come before the first change, so an item they
// refuse leaves the vault as it was.
Vault::SavedEntry Vault::saveInMemory(nlohmann::json item, EntryIndex* index) {
    if (locked()) {
        throw VaultError(Message::vaultLocked);
    }
    std::string id;
    if (item.is_object()) {
        using namespace format::item;
        auto given = item.find(idKey);
        if (given != item.end() && given->is_string() &&
            !given->get_ref<const std::string&>().empty()) {
            id = given->get<std::string>();
        }
        // These three belong to the Entry, not to the sealed text; the id had to be read first.
        item.erase(idKey);
        item.erase(collectionKey);
        item.erase(updatedKey);
    }
    if (id.empty()) {
        id = newId();
    }
    if (!item.is_object() || !knownType(item)) {
        throw VaultError(Message::unknownItemType);
    }
    const std::string coll(collectionOf(typeOf(item)));

    std::string json;
    try {
        json = item.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::type_error&) {
        // Only text read without a JSON parser (a CSV file) can hold such bytes.
        throw VaultError(Message::itemNotUtf8);
    }
    // The label ties the blob to this id and collection: opening it takes the same label, as
    // shownOverUnopened builds it.
    std::string blob = crypto::seal({reinterpret_cast<const uint8_t*>(json.data()), json.size()},
                                    *key_, recordLabel(id, coll));
    PlainItem opened(std::move(json), item);

    Entry entry{id, coll, std::move(blob), 0, false, true, 0};
    auto& entries = stored_.entries;
    auto existing = entries.end();
    if (index) {
        if (auto found = index->find(id)) {
            existing = entries.begin() + static_cast<std::ptrdiff_t>(*found);
        }
    } else {
        existing = std::find_if(entries.begin(), entries.end(),
                                [&](const Entry& e) { return e.id == id; });
    }
    // With no existing entry this is the current size, the very place push_back fills below; it is
    // worked out before push_back can invalidate the iterator.
    SavedEntry saved{id, static_cast<size_t>(existing - entries.begin()), std::nullopt,
                     std::nullopt};
    entry.updated = changeTime(existing != entries.end() ? &*existing : nullptr);
    if (existing != entries.end()) {
        entry.seq = existing->seq;
        saved.previous = std::exchange(*existing, std::move(entry));
    } else {
        if (index) {
            index->add(id, entries.size());
        }
        entries.push_back(std::move(entry));
    }
    // try_emplace leaves opened untouched when the id is already there, so it can still be moved
    // in below.
    auto [plain, added] = plain_.try_emplace(id, std::move(opened));
    if (!added) {
        saved.previousPlain = std::exchange(plain->second, std::move(opened));
    }
    itemsChanged();
    return saved;
}

// Newest first, because the records build on each other: if one batch appends an id at position 5
// and then saves it again, the first version must come back before position 5 is erased. Going
// backwards also keeps the positions of earlier appends valid. Nothing else may add or remove
// entries in between.
void Vault::undoSaves(std::vector<SavedEntry>& saves) {
    auto& entries = stored_.entries;
    for (auto save = saves.rbegin(); save != saves.rend(); ++save) {
        auto position = entries.begin() + static_cast<std::ptrdiff_t>(save->position);
        if (save->previous) {
            *position = std::move(*save->previous);
        } else {
            entries.erase(position);
        }
        if (save->previousPlain) {
            plain_.insert_or_assign(save->id, std::move(*save->previousPlain));
        } else {
            plain_.erase(save->id);
        }
    }
    saves.clear();
    itemsChanged();
}

std::string Vault::save(nlohmann::json item) {
    std::vector<SavedEntry> saves{saveInMemory(std::move(item))};
    std::string id = saves.front().id;
    persistOrUndo([&] { undoSaves(saves); });
    return id;
}

// The entry stays as a dirty deletion mark with its blob emptied, so the next push can carry the
// deletion; an unknown id changes and writes nothing.
void Vault::deleteItem(std::string_view id) {
    auto& entries = stored_.entries;
    auto entry =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    if (entry == entries.end()) {
        return;
    }
    Entry previous = *entry;
    // extract hands over the node without copying; the handle is empty when the item was not open,
    // which the undo checks.
    auto previousPlain = plain_.extract(entry->id);
    entry->deleted = true;
    entry->dirty = true;
    entry->blob.clear();
    entry->updated = changeTime(&*entry);
    itemsChanged();
    persistOrUndo([&] {
        *entry = std::move(previous);
        if (previousPlain) {
            plain_.insert(std::move(previousPlain));
        }
        itemsChanged();
    });
}

// One moment is fixed for all items, the given seconds since the epoch or else now, so their codes
// and remaining times agree.
std::vector<CurrentCode> Vault::codes(std::optional<double> at) const {
    const totp::Time time =
        at ? totp::Time(std::chrono::duration<double>(*at)) : totp::Time(totp::Clock::now());
    std::vector<CurrentCode> result;
    forEachListed([&](const Entry& entry, const PlainItem& item) {
        const TotpParameters* totp = item.totp();
        if (!totp || !totp->key) {
            return;
        }
        auto code = totp->key->code(totp->digits, totp->period, time);
        if (code) {
            // With a period of 30 at second 70, 20 seconds remain, so the next code is computed
            // for second 90, the first of the next period.
            const int64_t remaining = totp::remaining(totp->period, time);
            // The same parameters gave a code, so they give the next one too.
            auto next =
                totp->key->code(totp->digits, totp->period, time + std::chrono::seconds(remaining));
            result.push_back(
                {entry.id, std::move(*code), std::move(*next), remaining, totp->period});
        }
    });
    return result;
}
