// CSV files a person imports: the reader, the column mapping and the import
// into an unlocked vault, then the export of what came in.

#include <filesystem>

#include "fuzz_input.h"
#include "support/temp_folder.h"
#include "vault/vault.h"
#include "vault/vault_error.h"

namespace {

const char* const password = "fuzzing password";

// An empty vault created once (deriving its key is slow), copied fresh for
// every input and opened with the key kept from the first derivation.
struct EmptyVault {
    TempFolder folder{scratchBase()};
    std::filesystem::path pristine = folder.path() / "pristine.json";
    std::filesystem::path work = folder.path() / "vault.json";
    Vault::UnlockResult unlocked;

    EmptyVault() : unlocked(create(pristine)) {}

    static Vault::UnlockResult create(const std::filesystem::path& file) {
        Vault vault(file);
        vault.create(password);
        return Vault::deriveUnlock(vault.header(), password);
    }

    Vault open() {
        std::filesystem::copy_file(pristine, work,
                                   std::filesystem::copy_options::overwrite_existing);
        Vault vault(work);
        Vault::UnlockResult copy = unlocked;
        if (!vault.applyUnlock(std::move(copy))) {
            __builtin_trap();
        }
        return vault;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static EmptyVault empty;
    std::string_view text = textOf(data, size);
    Vault::parseCSV(text);
    Vault vault = empty.open();
    try {
        vault.importCSV(text);
    } catch (const VaultError&) {
        // A failing row keeps the rows before it: they are exported below.
    }
    // Every login comes back as one exported row after the header, whatever
    // quotes, commas and line breaks its fields hold.
    auto rows = Vault::parseCSV(vault.exportCSV());
    if (rows.size() != 1 + vault.list().size()) {
        __builtin_trap();
    }
    return 0;
}
