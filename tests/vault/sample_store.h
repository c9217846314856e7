#pragma once
// A hand-built store for vault tests: two items that open, and one of each
// kind of entry that must be skipped (tombstone, wrong label, not an object,
// not sealed text). Sealed under a header made once per process.

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"
#include "vault/crypto.h"
#include "vault/records.h"
#include "vault/vault.h"

inline const std::string samplePassword = "correct horse";

struct SampleHeader {
    Meta meta;
    SecureBytes key;
};

inline const SampleHeader& sampleHeader() {
    static const SampleHeader header = [] {
        auto [meta, key] = Vault::makeMeta(samplePassword);
        return SampleHeader{std::move(meta), std::move(key)};
    }();
    return header;
}

inline std::string sealText(const std::string& text, const std::string& label) {
    return crypto::seal({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                        sampleHeader().key, label);
}

inline const nlohmann::json sampleLogin = {{"t", "login"}, {"title", "Почта"}, {"pass", "p@ss"}};
inline const nlohmann::json sampleTotp = {{"t", "totp"}, {"secret", "JBSWY3DPEHPK3PXP"}};

inline const Stored& sampleStore() {
    static const Stored sample = [] {
        Stored stored;
        stored.meta = sampleHeader().meta;
        stored.entries = {
            {"a", "vault", sealText(sampleLogin.dump(), "a|vault"), 100, false, false, 4},
            {"b", "totp", sealText(sampleTotp.dump(), "b|totp"), 101, false, true, 0},
            {"c", "vault", "", 102, true, true, 5},
            {"d", "vault", sealText(sampleLogin.dump(), "other|vault"), 103, false, false, 6},
            {"e", "vault", sealText("[1,2]", "e|vault"), 104, false, false, 7},
            {"f", "vault", "garbage", 105, false, false, 8},
        };
        stored.cursors = {{"vault", 9}, {"totp", 2}};
        return stored;
    }();
    return sample;
}

inline void writeStore(const std::filesystem::path& file, const Stored& stored) {
    writeFile(file, encodeStored(stored));
}
