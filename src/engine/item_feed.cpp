#include "engine/item_feed.h"

#include <openssl/crypto.h>

#include <string_view>
#include <utility>

#include "vault/json_string.h"
#include "vault/plain_item.h"
#include "vault/vault.h"

namespace {

// Text holding passwords, wiped when the last holder lets go of it.
std::shared_ptr<const std::string> wiped(std::string text) {
    return std::shared_ptr<const std::string>(
        new std::string(std::move(text)), [](const std::string* dropped) {
            OPENSSL_cleanse(const_cast<char*>(dropped->data()), dropped->size());
            delete dropped;
        });
}

}  // namespace

ItemFeed::Published ItemFeed::read(const Vault& vault) {
    Published out;
    out.locked = vault.locked();
    auto items = vault.list();
    std::string text = "[";
    size_t estimate = 2;
    for (const ListedItem& item : items) {
        estimate += item.plain().text().size() + item.id().size() + 48;
    }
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

std::shared_ptr<const std::string> ItemFeed::whole(const Vault& vault) {
    published_ = read(vault);
    ++revision_;
    return published_->text;
}

std::optional<ItemFeed::Change> ItemFeed::change(const Vault& vault) {
    if (!published_ || published_->locked != vault.locked()) {
        return std::nullopt;
    }
    Published next = read(vault);
    const Published& before = *published_;
    const std::string_view was(*before.text);
    const std::string_view now(*next.text);

    // The kept items must come in their old order, and the new ones after
    // them all: what the page does with a change gives that order.
    std::vector<bool> kept(before.slots.size(), false);
    size_t lastKept = 0;
    bool appending = false;
    std::string changed = "[";
    for (const Slot& slot : next.slots) {
        auto old = before.byId.find(slot.id);
        std::string_view text = now.substr(slot.offset, slot.length);
        if (old == before.byId.end()) {
            appending = true;
        } else {
            if (appending || old->second < lastKept) {
                OPENSSL_cleanse(changed.data(), changed.size());
                return std::nullopt;
            }
            lastKept = old->second + 1;
            kept[old->second] = true;
            const Slot& oldSlot = before.slots[old->second];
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
        if (!kept[i]) {
            if (out.removed.size() > 1) {
                out.removed += ',';
            }
            appendJsonString(out.removed, before.slots[i].id);
        }
    }
    out.removed += ']';
    out.changed.append(wiped(std::move(changed)));
    published_ = std::move(next);
    ++revision_;
    return out;
}

void ItemFeed::forget() {
    published_.reset();
}
