// Sync over loopback TLS against the test hub: a first sync of a
// 10,000-item account into an empty device (20 pulls of 500), and a push of
// 10,000 dirty entries (100 requests of 100).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/temp_folder.h"
#include "support/test_hub.h"
#include "sync/hub_client.h"
#include "sync/vault_sync.h"
#include "vault/records.h"
#include "vault/vault.h"

namespace fs = std::filesystem;

namespace {

// Times syncVault alone, with the hub kept across iterations. While the timer is paused, an
// iteration makes a new folder and vault, so that the timed call has the full work to do. It then
// pauses again to check the number of records moved, note the request count and delete the folder.
constexpr int itemCount = 10000;

// About the size of a sealed login.
std::string blob(int i) {
    return "v1." + std::string(380, 'A' + i % 26);
}

// Nothing here unlocks the vault, so salt and check are filler; 22 characters and two padding
// signs are the base64 length of 16 bytes.
Meta header() {
    std::string salt(22, 'S');
    salt += "==";
    std::string check = "v1.";
    check.append(40, 'C');
    return Meta{1, salt, 600000, check, 1};
}

void firstSyncIntoEmptyDevice(benchmark::State& state) {
    testhub::TestHub hub;
    const std::string token = hub.addAccount("bench", "key");
    // The header travels as a record beside the items, yet the check below expects pulled to equal
    // itemCount without it.
    hub.put("bench", "vault", RemoteItem{"_meta", 0, 1, false, encodeMeta(header())});
    for (int i = 0; i < itemCount; ++i) {
        hub.put("bench", "vault", RemoteItem{"id" + std::to_string(i), 0, i, false, blob(i)});
    }
    const HubClient client(hub.url(), hub.fingerprint(), token);
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<TempFolder>();
        Vault vault(folder->path() / "vault.json");
        // Empties the request log so that the counter below covers this iteration alone.
        hub.clearReceived();
        state.ResumeTiming();

        const VaultSync result = syncVault(vault, client);

        state.PauseTiming();
        if (result.pulled != itemCount) {
            state.SkipWithError("not every record was pulled");
        }
        state.counters["requests"] = static_cast<double>(hub.received().size());
        folder.reset();
        state.ResumeTiming();
    }
}

void pushTenThousandDirtyEntries(benchmark::State& state) {
    testhub::TestHub hub;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new account per iteration (bench0, bench1 and so on) keeps the hub from already
        // holding the entries pushed before.
        const std::string login = "bench" + std::to_string(run++);
        const HubClient client(hub.url(), hub.fingerprint(), hub.addAccount(login, "key"));
        auto folder = std::make_unique<TempFolder>();
        Stored stored;
        stored.meta = header();
        for (int i = 0; i < itemCount; ++i) {
            stored.entries.push_back(
                Entry{"id" + std::to_string(i), "vault", blob(i), i, false, true, 0});
        }
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // Vault opens it.
        std::ofstream(folder->path() / "vault.json", std::ios::binary) << encodeStored(stored);
        Vault vault(folder->path() / "vault.json");
        hub.clearReceived();
        state.ResumeTiming();

        const VaultSync result = syncVault(vault, client);

        state.PauseTiming();
        if (result.pushed != itemCount) {
            state.SkipWithError("not every entry was pushed");
        }
        state.counters["requests"] = static_cast<double>(hub.received().size());
        folder.reset();
        state.ResumeTiming();
    }
}

}  // namespace

// A fixed count saves the library from calling the function again with growing counts, which would
// repeat the untimed filling of the hub.
BENCHMARK(firstSyncIntoEmptyDevice)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(pushTenThousandDirtyEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
