// The vault file and the hub's header blob as read from disk or the network:
// decoding, re-encoding what decoded, and opening each sealed blob. The fast
// reader of the written form is checked against the JSON library's reading.

#include "format/base64.h"
#include "fuzz_input.h"
#include "vault/crypto.h"
#include "vault/records.h"
#include "vault/vault_error.h"

namespace {

const SecureBytes& someKey() {
    static const SecureBytes key(std::vector<uint8_t>(crypto::keySize, 7));
    return key;
}

void open(const std::string& sealed, std::string_view label) {
    try {
        crypto::open(sealed, someKey(), label);
    } catch (const DecryptionError&) {
    } catch (const VaultError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = textOf(data, size);
    base64Decode(text);
    if (auto meta = decodeMeta(text)) {
        if (decodeMeta(encodeMeta(*meta)) != meta) {
            __builtin_trap();
        }
        base64Decode(meta->salt);
        open(meta->check, metaLabel);
    }
    std::optional<Stored> reference = decodeStoredJson(text);
    std::optional<Stored> written = readWrittenStore(text);
    if ((written && written != reference) || decodeStored(text) != reference) {
        __builtin_trap();
    }
    if (auto& stored = reference) {
        // What was read is written back unchanged on the next save.
        if (decodeStored(encodeStored(*stored)) != stored) {
            __builtin_trap();
        }
        for (const Entry& entry : stored->entries) {
            open(entry.blob, recordLabel(entry.id, entry.coll));
        }
    }
    return 0;
}
