/*
 * Keeps the list text last sent together with a table of where each item lies in it, and compares
 * that with the vault's present list to find what changed. whole replaces this snapshot and
 * returns the full text; change builds the two arrays from the old and new snapshots and then
 * replaces it. When change returns none, the snapshot and the revision stay as they were. The
 * texts hold passwords, so those built here are wiped when their last holder drops them.
 */
#include "engine/item_feed.h"

#include <openssl/crypto.h>

#include <string_view>
#include <utility>

#include "format/json_string.h"
#include "vault/plain_item.h"
#include "vault/vault.h"

namespace {

// Text holding passwords, wiped when the last holder lets go of it.
std::shared_ptr<const std::string> wiped(std::string text) {
    return std::shared_ptr<const std::string>(
        new std::string(std::move(text)), [](const std::string* dropped) {
            // OPENSSL_cleanse is used because a plain memset just before the delete may be
            // optimised away. The cast is allowed, as the string itself was not created const.
            OPENSSL_cleanse(const_cast<char*>(dropped->data()), dropped->size());
            delete dropped;
        });
}

// Where each item's object lies in a list text the vault wrote: from its
// '{' to its '}'. Only strings and nesting need reading for that.
std::vector<std::pair<size_t, size_t>> itemSpans(std::string_view text) {
    // Depth 1 is inside the outer array, so an item opens on the step from 1 to 2 and closes on
    // the step back. For [{"a":1},{"b":2}] the spans are offset 1, length 7 and offset 9, length
    // 7.
    std::vector<std::pair<size_t, size_t>> spans;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '"':
                // Skips the whole string, so that a brace in a password is not counted as nesting.
                // A backslash also skips the character after it, so \" does not end the string.
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\') {
                        ++i;
                    }
                }
                break;
            case '{':
            case '[':
                if (depth++ == 1) {
                    start = i;
                }
                break;
            case '}':
            case ']':
                if (--depth == 1) {
                    spans.emplace_back(start, i + 1 - start);
                }
                break;
            default:
                break;
        }
    }
    return spans;
}

}  // namespace

ItemFeed::Published ItemFeed::read(const Vault& vault) {
    Published out;
    out.locked = vault.locked();
    // The vault's own list text, which it keeps while its items stay as they
    // are: shared, not written again, and not held twice.
    out.text = vault.listText();
    auto items = vault.list();
    auto spans = itemSpans(*out.text);
    // The spans are matched to the items by position alone, so a differing count would give items
    // the wrong text. The list is then written out here instead.
    if (spans.size() != items.size()) {
        return written(vault);
    }
    out.slots.reserve(items.size());
    out.byId.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        out.byId.emplace(items[i].id(), out.slots.size());
        out.slots.push_back(Slot{items[i].id(), spans[i].first, spans[i].second});
    }
    return out;
}

ItemFeed::Published ItemFeed::written(const Vault& vault) {
    Published out;
    out.locked = vault.locked();
    auto items = vault.list();
    std::string text = "[";
    size_t estimate = 2;
    for (const ListedItem& item : items) {
        estimate += item.plain().text().size() + item.id().size() + 48;
    }
    // Reserved in advance because a growing string moves to a new buffer and releases the old one
    // without wiping it.
    text.reserve(estimate);
    out.slots.reserve(items.size());
    out.byId.reserve(items.size());
    for (const ListedItem& item : items) {
        if (text.size() > 1) {
            text += ',';
        }
        size_t offset = text.size();
        item.appendText(text);
        out.byId.emplace(item.id(), out.slots.size());
        out.slots.push_back(Slot{item.id(), offset, text.size() - offset});
    }
    text += ']';
    out.text = wiped(std::move(text));
    return out;
}

// Compares the pointers, not the characters, which is cheap for a long list. After written the
// text is this class's own, so this is false and change compares item by item.
bool ItemFeed::unchanged(const Vault& vault) const {
    return published_ && published_->locked == vault.locked() &&
           published_->text == vault.listText();
}

std::shared_ptr<const std::string> ItemFeed::whole(const Vault& vault) {
    if (!unchanged(vault)) {
        published_ = read(vault);
    }
    ++revision_;
    return published_->text;
}

std::optional<ItemFeed::Change> ItemFeed::change(const Vault& vault) {
    // A lock or unlock swaps the whole list, so no item by item change is tried.
    if (!published_ || published_->locked != vault.locked()) {
        return std::nullopt;
    }
    if (unchanged(vault)) {
        // A setting or the account changed: the items go as none changed.
        ++revision_;
        Change out;
        out.changed.append(std::string("[]"));
        out.removed = "[]";
        return out;
    }
    Published next = read(vault);
    const Published& before = *published_;
    const std::string_view was(*before.text);
    const std::string_view now(*next.text);

    // The kept items must come in their old order, and the new ones after
    // them all: what the page does with a change gives that order.
    std::vector<bool> kept(before.slots.size(), false);
    // One past the old index of the last kept item, so the old indexes must rise. With a, b, c
    // before and a, a changed c, d now, the result is changed [c, d] and removed ["b"].
    size_t lastKept = 0;
    bool appending = false;
    std::string changed = "[";
    for (const Slot& slot : next.slots) {
        auto old = before.byId.find(slot.id);
        std::string_view text = now.substr(slot.offset, slot.length);
        if (old == before.byId.end()) {
            appending = true;
        } else {
            // An old item after a new one, as in a, d, b, or before its old neighbour, as in b, a,
            // cannot be expressed as a change. An id that occurs twice ends here too.
            if (appending || old->second < lastKept) {
                // The text built so far is not yet in a wiped holder, so it is cleared by hand
                // before this early return.
                OPENSSL_cleanse(changed.data(), changed.size());
                return std::nullopt;
            }
            lastKept = old->second + 1;
            kept[old->second] = true;
            const Slot& oldSlot = before.slots[old->second];
            // An item whose text is the same byte for byte is kept but not sent.
            if (was.substr(oldSlot.offset, oldSlot.length) == text) {
                continue;
            }
        }
        if (changed.size() > 1) {
            changed += ',';
        }
        changed.append(text);
    }
    changed += ']';

    Change out;
    out.removed = "[";
    for (size_t i = 0; i < kept.size(); ++i) {
        // Old slots that no present item claimed are the removed ones, listed in their old order.
        if (!kept[i]) {
            if (out.removed.size() > 1) {
                out.removed += ',';
            }
            appendJsonString(out.removed, before.slots[i].id);
        }
    }
    out.removed += ']';
    out.changed.append(wiped(std::move(changed)));
    // Must come last: before, was and the old slots all point into published_. An exception
    // further up also leaves the previous publication in place.
    published_ = std::move(next);
    ++revision_;
    return out;
}

// Drops this object's hold on the text. The revision goes on counting, so numbers are not used
// twice.
void ItemFeed::forget() {
    published_.reset();
}
