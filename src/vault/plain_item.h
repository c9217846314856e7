#pragma once
// PlainItem: one decrypted item held compactly, as the JSON text the vault
// seals (compact, keys in order), instead of a tree of small JSON values. The
// list, the snapshot and a password change read that text as it is; a
// one-time-code item also keeps what the codes read every second. The texts
// are wiped when dropped.
//
// ListedItem: one item as the list shows it (the item with its "id", "coll"
// and "updated"), a view of the vault's own data that stays valid until the
// vault next changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "codes/totp.h"
#include "vault/records.h"

// The parameters of a one-time-code item as the codes read them every
// second, with the defaults of absent or unusable values already applied.
struct TotpParameters {
    // The keyed MAC of the secret and "algo"; none when the secret does not decode.
    std::optional<totp::CodeKey> key;
    int64_t digits = 6;
    int64_t period = 30;
};

class PlainItem {
  public:
    // `item` is a JSON object and `text` its compact dump, as the vault seals it.
    PlainItem(std::string text, const nlohmann::json& item);
    // Reads an item object: none when the text is not one JSON object.
    static std::optional<PlainItem> read(std::string_view json);

    PlainItem(const PlainItem&) = default;
    PlainItem(PlainItem&&) noexcept = default;
    PlainItem& operator=(const PlainItem&) = default;
    PlainItem& operator=(PlainItem&&) noexcept = default;
    ~PlainItem();

    const std::string& text() const { return text_; }
    nlohmann::json value() const;
    // A top-level text member, or empty when absent or not text.
    std::string field(std::string_view key) const;
    // field() of each key into the value of the same index, in one pass.
    void fields(std::span<const std::string_view> keys, std::span<std::string> values) const;
    // A top-level member that is an integer (format::integerValue), or none.
    std::optional<int64_t> integer(std::string_view key) const;
    // Set for items of type "totp".
    const TotpParameters* totp() const { return totp_.get(); }

    bool operator==(const PlainItem& other) const { return text_ == other.text_; }

  private:
    // An item that is not a one-time code, as compact text.
    explicit PlainItem(std::string text) : text_(std::move(text)) {}

    std::string text_;
    // Shared by copies: it never changes after the item is read.
    std::shared_ptr<const TotpParameters> totp_;
};

class ListedItem {
  public:
    ListedItem(const Entry& entry, const PlainItem& plain) : entry_(&entry), plain_(&plain) {}

    const std::string& id() const { return entry_->id; }
    // When the item last changed, in milliseconds since 1970.
    int64_t updated() const { return entry_->updated; }
    const PlainItem& plain() const { return *plain_; }
    // A top-level text member as the list shows it ("id" and "coll" included).
    std::string field(std::string_view key) const;
    // field() of each key into the value of the same index, in one pass.
    void fields(std::span<const std::string_view> keys, std::span<std::string> values) const;
    // The whole item as JSON.
    nlohmann::json value() const;
    // Appends the item's compact JSON text, exactly as a dump of value() writes it.
    void appendText(std::string& out) const;

  private:
    const Entry* entry_;
    const PlainItem* plain_;
};
