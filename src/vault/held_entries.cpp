/*
 * Stores entries sealed under earlier vault headers as files beside the vault, and takes them out
 * again. hold() merges entries into the file its header names, read() loads such files as groups,
 * and open() derives a key per group and sorts its entries into opened items and leftovers. The
 * files are the only state: the object keeps just the vault's path and caches nothing it reads.
 * Call unchanged() right before release(), because release() rewrites or removes a file going by
 * the copy read earlier, and entries held in between would be lost.
 */
#include "vault/held_entries.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>

#include "format/hex.h"
#include "format/json_reader.h"
#include "platform/atomic_file.h"
#include "platform/whole_file.h"
#include "vault/crypto.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace fs = std::filesystem;

namespace {

// Length of the hex suffix in a held file's name: 8 digest bytes at two digits each. read()
// demands this exact length, which leaves out the longer names of the copies hold() sets aside.
constexpr size_t nameDigits = 16;

// Empty when the file cannot be read.
std::string readAll(const fs::path& file) {
    return platform::readWholeFile(file).value_or(std::string());
}

// The first bytes of the header's SHA-256: one file per header, whatever its
// fields hold.
std::string headerDigest(const Meta& header) {
    const std::string text = encodeMeta(header);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return format::lowerHex({digest, nameDigits / 2});
}

// Any standard exception from the writer reaches callers as one VaultError, the type drop() and
// release() catch.
void write(const fs::path& file, const Stored& stored) {
    try {
        platform::writeFileAtomically(file, encodeStored(stored));
    } catch (const std::exception&) {
        throw VaultError(Message::writeFailed);
    }
}

// The items of `entries` that open under `key` (or under one of `former`)
// go to `items`, the others to `leftover` (when given).
void openEntries(const std::vector<Entry>& entries, const SecureBytes& key,
                 const std::vector<SecureBytes>& former, std::vector<RecoveredItem>& items,
                 std::vector<Entry>* leftover) {
    // One cipher per key, set up once for the whole list. The group's own key comes first; the
    // former keys are tried only on entries it does not open.
    std::vector<std::unique_ptr<crypto::Cipher>> ciphers;
    ciphers.push_back(std::make_unique<crypto::Cipher>(key));
    for (const SecureBytes& other : former) {
        ciphers.push_back(std::make_unique<crypto::Cipher>(other));
    }
    for (const Entry& entry : entries) {
        std::vector<uint8_t> plaintext;
        for (const auto& cipher : ciphers) {
            if (auto opened = openEntry(*cipher, entry)) {
                plaintext = std::move(*opened);
                break;
            }
        }
        // An entry no key opens leaves `plaintext` empty, which is no JSON object, so it takes the
        // same path to `leftover` as one that opens to something else.
        nlohmann::json item =
            readJson({reinterpret_cast<const char*>(plaintext.data()), plaintext.size()});
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        if (item.is_object()) {
            items.push_back({entry.id, entry.updated, std::move(item)});
        } else if (leftover) {
            leftover->push_back(entry);
        }
    }
}

}  // namespace

HeldEntries::HeldEntries(fs::path vaultFile) : vaultFile_(std::move(vaultFile)) {}

std::string HeldEntries::prefix() const {
    return vaultFile_.filename().string() + ".held-";
}

fs::path HeldEntries::fileFor(const Meta& header) const {
    return vaultFile_.parent_path() / (prefix() + headerDigest(header));
}

void HeldEntries::hold(const Meta& header, const std::vector<Entry>& entries,
                       const std::vector<std::string>& former) const {
    const fs::path file = fileFor(header);
    Stored stored;
    stored.meta = header;
    stored.former = former;
    std::error_code error;
    if (fs::exists(file, error)) {
        std::optional<Stored> earlier = decodeStored(readAll(file));
        if (earlier && earlier->meta == header) {
            stored.entries = std::move(earlier->entries);
            // An empty `former` keeps the list already on file, since earlier entries sealed under
            // those keys could not be opened without it. A list that is not empty replaces the one
            // on file.
            if (former.empty()) {
                stored.former = std::move(earlier->former);
            }
        } else {
            // Not ours to overwrite: keep it aside, as the vault does with
            // a file it cannot read.
            fs::path aside = file;
            aside += ".unreadable-" + std::to_string(Vault::now());
            fs::rename(file, aside, error);
        }
    }
    // Held [a, b] merged with [b, c] gives [a, new b, c]: b is overwritten at position 1 and c
    // appended at 2. Recording c's position makes a second c in `entries` replace the first
    // instead of being stored twice.
    std::map<std::string, size_t> positions;
    for (size_t i = 0; i < stored.entries.size(); ++i) {
        positions.emplace(stored.entries[i].id, i);
    }
    for (const Entry& entry : entries) {
        if (auto known = positions.find(entry.id); known != positions.end()) {
            stored.entries[known->second] = entry;
        } else {
            positions.emplace(entry.id, stored.entries.size());
            stored.entries.push_back(entry);
        }
    }
    write(file, stored);
}

std::vector<HeldEntries::Group> HeldEntries::read() const {
    std::vector<Group> groups;
    std::error_code error;
    const std::string start = prefix();
    for (const auto& item : fs::directory_iterator(vaultFile_.parent_path(), error)) {
        const std::string name = item.path().filename().string();
        if (name.size() != start.size() + nameDigits || name.rfind(start, 0) != 0) {
            continue;
        }
        Group group{item.path(), readAll(item.path()), {}};
        std::optional<Stored> stored = decodeStored(group.content);
        // The key is derived from the header, so a file without one could not be opened and forms
        // no group.
        if (stored && stored->meta) {
            group.stored = std::move(*stored);
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

int64_t HeldEntries::count() const {
    int64_t total = 0;
    for (const Group& group : read()) {
        total += static_cast<int64_t>(group.stored.entries.size());
    }
    return total;
}

std::vector<HeldEntries::Opened> HeldEntries::open(std::vector<Group> groups,
                                                   std::string_view password,
                                                   const std::vector<Entry>& unopened) {
    if (groups.empty()) {
        throw VaultError(Message::nothingHeld);
    }
    std::vector<Opened> opened;
    for (Group& group : groups) {
        std::optional<SecureBytes> key;
        try {
            key = Vault::deriveUnlock(group.stored.meta, password).key;
        } catch (const VaultError&) {
            continue;  // another old password's group, or a header it cannot use
        }
        // The header had to be used before this move; from here on the group's data is read
        // through `result.group`.
        Opened result{std::move(group), {}, {}};
        const std::vector<SecureBytes> former = openFormerKeys(result.group.stored.former, *key);
        openEntries(result.group.stored.entries, *key, former, result.items, &result.leftover);
        // No leftover list here: vault entries this group's key does not open simply stay where
        // they are in the vault.
        openEntries(unopened, *key, former, result.current, nullptr);
        opened.push_back(std::move(result));
    }
    if (opened.empty()) {
        throw VaultError(Message::wrongMasterPassword);
    }
    return opened;
}

bool HeldEntries::unchanged(const std::vector<Opened>& opened) const {
    for (const Opened& group : opened) {
        std::error_code error;
        if (!fs::exists(group.group.file, error) ||
            readAll(group.group.file) != group.group.content) {
            return false;
        }
    }
    return true;
}

void HeldEntries::discard() const {
    std::error_code error;
    const std::string start = prefix();
    // Paths are gathered first so that no file is removed while the directory is being walked.
    // Matching the prefix alone, without read()'s length check, takes in the copies set aside.
    std::vector<fs::path> held;
    for (const auto& item : fs::directory_iterator(vaultFile_.parent_path(), error)) {
        if (item.path().filename().string().rfind(start, 0) == 0) {
            held.push_back(item.path());
        }
    }
    // A missing directory holds nothing, so that is no failure; after another listing error, files
    // may remain unseen.
    bool stayed = static_cast<bool>(error) && error != std::errc::no_such_file_or_directory;
    for (const fs::path& file : held) {
        // Each removal has its own error code, so a later success cannot clear an earlier failure,
        // and the loop still tries the remaining files.
        std::error_code removal;
        fs::remove(file, removal);
        stayed = stayed || static_cast<bool>(removal);
    }
    if (stayed) {
        throw VaultError(Message::writeFailed);
    }
}

void HeldEntries::drop(const std::function<bool(const Entry&)>& covered) const {
    for (Group& group : read()) {
        std::vector<Entry>& entries = group.stored.entries;
        // Trims the group in memory and counts what went; at zero the file is left untouched.
        if (std::erase_if(entries, covered) == 0) {
            continue;
        }
        std::error_code error;
        if (entries.empty()) {
            fs::remove(group.file, error);
            continue;
        }
        try {
            write(group.file, group.stored);
        } catch (const VaultError&) {
        }
    }
}

void HeldEntries::release(const std::vector<Opened>& opened) const {
    for (const Opened& group : opened) {
        // A pushed item the password does not open was sealed under another
        // key (a relock while locked holds every item): the hub has it.
        std::vector<Entry> unpushed;
        std::copy_if(group.leftover.begin(), group.leftover.end(), std::back_inserter(unpushed),
                     [](const Entry& entry) { return entry.dirty; });
        std::error_code error;
        if (unpushed.empty()) {
            fs::remove(group.group.file, error);
            continue;
        }
        // The former keys are not carried over: open() already tried each one it could unlock on
        // these entries, and none opened them.
        Stored rest{group.group.stored.meta, std::move(unpushed), {}};
        try {
            write(group.group.file, rest);
        } catch (const VaultError&) {
        }
    }
}

std::vector<SecureBytes> openFormerKeys(const std::vector<std::string>& former,
                                        const SecureBytes& key) {
    std::vector<SecureBytes> keys;
    crypto::Cipher cipher(key);
    for (const std::string& sealed : former) {
        // DecryptionError is not a VaultError, so each needs its own handler. A key that fails is
        // skipped and the rest still get their turn, so the result may be shorter than `former`.
        try {
            std::vector<uint8_t> bytes = cipher.open(sealed, formerKeyLabel);
            keys.emplace_back(bytes);
            OPENSSL_cleanse(bytes.data(), bytes.size());
        } catch (const DecryptionError&) {
        } catch (const VaultError&) {
        }
    }
    return keys;
}
