#pragma once
// HeldEntries: the items a vault held when the master password was changed
// on another device: its unpushed changes, and the pushed items that device
// may not have sealed again (the vault drops those it did, see drop). They
// stay sealed under the old key, which no other device can open, so they are
// never pushed; they wait beside the vault, one file per old header in the
// vault file format (the old master password opens such a file like a
// vault), until the old password re-seals them under the current key
// (Vault::reseal).
//
// Threading: hold, release, drop and discard write on the vault's owner
// thread. Every write replaces a file whole, so reading (count, read,
// unchanged) is safe on any thread; open derives keys and belongs on a worker.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/records.h"
#include "vault/secure_bytes.h"

// The former keys (Stored::former) sealed under `key` that open with it.
std::vector<SecureBytes> openFormerKeys(const std::vector<std::string>& former,
                                        const SecureBytes& key);

// An item that opened under an old key, to be sealed again under the current one.
struct RecoveredItem {
    std::string id;
    int64_t updated = 0;
    nlohmann::json item;
};

class HeldEntries {
  public:
    // One held file as read, with its content, to tell later whether it changed.
    struct Group {
        std::filesystem::path file;
        std::string content;
        Stored stored;
    };
    // The items of a group that the password opened, and the entries that did
    // not; `current`: the vault's own entries that the group's key opens.
    struct Opened {
        Group group;
        std::vector<RecoveredItem> items;
        std::vector<Entry> leftover;
        std::vector<RecoveredItem> current = {};
    };

    // The files sit beside `vaultFile` and are named after it.
    explicit HeldEntries(std::filesystem::path vaultFile);

    // Keeps `entries`, sealed under `header` or under one of the header's
    // former keys (`former`, sealed under its key: Stored::former), together
    // with any already held under the same header (a later entry with the
    // same id replaces the earlier one). Durable when it returns; throws
    // VaultError writeFailed otherwise, and then nothing is held anew.
    void hold(const Meta& header, const std::vector<Entry>& entries,
              const std::vector<std::string>& former = {}) const;

    // How many entries wait, over every held file.
    int64_t count() const;

    // Every held file that reads as a vault file.
    std::vector<Group> read() const;

    // The groups whose header `password` opens, decrypted (what a former
    // key of the group opens too), each with those of
    // `unopened` (the vault's entries its current key does not open: records
    // another device sealed under the old key after this one left it) that
    // its key opens. Slow: one key derivation per group. Throws VaultError
    // nothingHeld when nothing is held, and wrongMasterPassword when the
    // password opens no group.
    static std::vector<Opened> open(std::vector<Group> groups, std::string_view password,
                                    const std::vector<Entry>& unopened = {});

    // Whether every opened group's file still holds what was read.
    bool unchanged(const std::vector<Opened>& opened) const;

    // Drops what was recovered: a group's file goes, or keeps just the
    // unpushed entries that did not open (a pushed one is on the hub).
    // Failures leave a file in place, so nothing is lost (recovering it
    // again only re-seals the same items).
    void release(const std::vector<Opened>& opened) const;

    // Drops the held entries `covered` says a later version in the vault
    // makes needless; a group left empty goes. A file that cannot be
    // written keeps what it held.
    void drop(const std::function<bool(const Entry&)>& covered) const;

    // Forgets everything held, the copies kept aside included: the vault
    // they belong to is being wiped. Throws VaultError writeFailed when a
    // file stays.
    void discard() const;

  private:
    std::filesystem::path fileFor(const Meta& header) const;
    std::string prefix() const;

    std::filesystem::path vaultFile_;
};
