// Item operations at scale: importing and exporting 10,000 logins as CSV, and
// the one-time codes of 1,000 TOTP items (asked for every second by the page).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "codes/totp.h"
#include "vault/crypto.h"
#include "vault/records.h"
#include "vault/vault.h"

namespace {

namespace fs = std::filesystem;

// A vault file in a fresh folder holding `entries` under one header made once
// per process (the key derivation is slow), opened and unlocked.
class BenchVault {
  public:
    // mkdtemp writes the chosen name over the X's in pattern, so it needs a writable string, and
    // folder_ is set only afterwards. Throws if the folder can't be made.
    explicit BenchVault(std::vector<Entry> entries = {}) {
        std::string pattern = (fs::temp_directory_path() / "vault-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        open(std::move(entries));
    }
    ~BenchVault() {
        // The vault goes first, while its folder still exists; the error code keeps a failed
        // removal from throwing out of the destructor.
        vault.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Drops every entry, so the next import starts empty.
    void reset() { open({}); }

    // Header and key are made on first use and then shared. sealed and open must use this same
    // pair, or the unlocked vault would hold a key that doesn't fit its entries.
    static const std::pair<Meta, SecureBytes>& header() {
        static const auto made = Vault::makeMeta("benchmark password");
        return made;
    }

    // Static, so that entries can be sealed before a vault exists to hold them. The label is built
    // from the same id and collection that are stored in the entry; changing one without the other
    // would break the match.
    static Entry sealed(const std::string& id, const std::string& coll,
                        const nlohmann::json& item) {
        std::string json = item.dump();
        return {id,
                coll,
                crypto::seal({reinterpret_cast<const uint8_t*>(json.data()), json.size()},
                             header().second, recordLabel(id, coll)),
                0,
                false,
                false,
                0};
    }

    // Optional so that open can replace the vault in place and the destructor can close it early.
    std::optional<Vault> vault;

  private:
    // Writes a vault file holding `entries` and opens it, unlocked.
    void open(std::vector<Entry> entries) {
        Stored stored;
        stored.meta = header().first;
        stored.entries = std::move(entries);
        // The temporary stream is flushed and closed by the end of this statement, before the next
        // one reads the file.
        std::ofstream(folder_ / "vault.json", std::ios::binary) << encodeStored(stored);
        vault.emplace(folder_ / "vault.json");
        // Hands over the finished key instead of the password, so a reset doesn't pay for the key
        // derivation again.
        vault->applyUnlock({header().first, header().second});
    }

    fs::path folder_;
};

// Quoted fields make the parser do real work. For 7 the password field is written "p@ss,""7""word"
// and reads as p@ss,"7"word, and the note runs over two lines, so splitting at commas or line ends
// would give wrong records.
std::string csvOfLogins(int count) {
    std::string text = "name,url,username,password,note\n";
    for (int i = 0; i < count; ++i) {
        auto n = std::to_string(i);
        text += "Site " + n + ",https://www.example" + n + ".com/login,user" + n +
                "@example.com,\"p@ss,\"\"" + n + "\"\"word\",\"a note about site " + n +
                "\nwith a second line\"\n";
    }
    return text;
}

void importCsv(benchmark::State& state) {
    const std::string text = csvOfLogins(static_cast<int>(state.range(0)));
    BenchVault bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.vault->importCSV(text));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Wall-clock time also counts waiting for the disk and for other threads, which the CPU time of
// the calling thread would leave out.
BENCHMARK(importCsv)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void exportCsv(benchmark::State& state) {
    BenchVault bench;
    // The vault is filled once before the loop, so its import isn't part of the export time.
    bench.vault->importCSV(csvOfLogins(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.vault->exportCSV());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(exportCsv)->Arg(10000)->Unit(benchmark::kMillisecond);

void codes(benchmark::State& state) {
    std::vector<Entry> entries;
    const char* algos[] = {"SHA1", "SHA256", "SHA512"};
    // The same mix as in codesHmacOnly, so that the two results can be compared. Item 5 gets
    // SHA512, 8 digits and a period of 60; item 4 gets SHA256, 7 digits and 30.
    for (int i = 0; i < state.range(0); ++i) {
        entries.push_back(BenchVault::sealed("totp" + std::to_string(i), "totp",
                                             {{"t", "totp"},
                                              {"issuer", "Service " + std::to_string(i)},
                                              {"account", "user@example.com"},
                                              {"secret", "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI"},
                                              {"digits", 6 + i % 3},
                                              {"period", i % 5 == 0 ? 60 : 30},
                                              {"algo", algos[i % 3]}}));
    }
    BenchVault bench(std::move(entries));
    for (auto _ : state) {
        // The reply text is part of the measured time, along with the codes.
        benchmark::DoNotOptimize(codesJson(bench.vault->codes()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(codes)->Arg(1000)->Unit(benchmark::kMillisecond);

// The floor under codes(): the same codes computed straight from their
// decoded parameters, without the vault or the reply text.
void codesHmacOnly(benchmark::State& state) {
    const char* algos[] = {"SHA1", "SHA256", "SHA512"};
    // One moment is used throughout, so reading the clock isn't timed.
    const auto now = totp::Clock::now();
    std::vector<totp::CodeKey> keys;
    for (const char* algo : algos) {
        // Decoding the secret happens here, once per algorithm, which leaves the loop with the
        // code computation.
        keys.push_back(*totp::CodeKey::make("JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI", algo));
    }
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            int period = i % 5 == 0 ? 60 : 30;
            benchmark::DoNotOptimize(keys[i % 3].code(6 + i % 3, period, now));
            benchmark::DoNotOptimize(totp::remaining(period, now));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(codesHmacOnly)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
