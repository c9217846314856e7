// Unlock, persist and peak memory of a vault holding 10,000 typical items.
// Run with --benchmark_counters_tabular=true for a readable table.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/random_bytes.h"
#include "support/temp_folder.h"
#include "vault/crypto.h"
#include "vault/records.h"
#include "vault/vault.h"

namespace {

namespace fs = std::filesystem;

// Measures a vault file of generated logins: reading it, unlocking it, decrypting its items,
// writing it back, and the memory a process needs to unlock it. The benchmarks share one file,
// built on first use by vaultFile(), and each opens its own Vault on it or on a copy. For the
// memory figure the program starts itself again with a flag; main sends that child to
// peakMemoryChild, which prints one number into a pipe that the parent reads.
constexpr int itemCount = 10000;
const std::string password = "benchmark password";

// The seed first shows after 27 characters, so a length of 20 gives the same text for every seed,
// while 150 holds several numbers and varies.
std::string filler(size_t length, int seed) {
    std::string text;
    while (text.size() < length) {
        text += "lorem ipsum dolor sit amet " + std::to_string(seed++) + " ";
    }
    return text.substr(0, length);
}

// A login of about 300 bytes of JSON.
nlohmann::json typicalItem(int i) {
    return {{"t", "login"},
            {"title", "Example site " + std::to_string(i)},
            {"user", "user" + std::to_string(i) + "@example.com"},
            {"pass", filler(20, i)},
            {"url", "https://www.example" + std::to_string(i) + ".com/login"},
            {"notes", filler(150, i * 7)}};
}

// Builds the vault file once per process; returns its location.
const fs::path& vaultFile() {
    // Must stand before `file`, whose initialiser writes into this folder.
    static const TempFolder folder;
    static const fs::path file = [] {
        fs::path path = folder.path() / "vault.json";
        // The key that seals the entries below comes from the same call as the stored meta, so
        // unlocking with `password` can open them.
        auto [meta, key] = Vault::makeMeta(password);
        Stored stored;
        stored.meta = meta;
        crypto::Cipher cipher(key);
        for (int i = 0; i < itemCount; ++i) {
            std::string id = "item" + std::to_string(i);
            std::string json = typicalItem(i).dump();
            stored.entries.push_back(
                {id, "vault",
                 cipher.seal({reinterpret_cast<const uint8_t*>(json.data()), json.size()},
                             recordLabel(id, "vault")),
                 Vault::now(), false, false, 0});
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed out.
        std::ofstream(path, std::ios::binary) << encodeStored(stored);
        return path;
    }();
    return file;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Unlock against the bare key derivation it is built on, in one run so that
// both see the same machine load.
void BM_UnlockVersusPbkdf2(benchmark::State& state) {
    Vault vault(vaultFile());
    std::vector<uint8_t> salt = platform::randomBytes(16);
    double derive = 0;
    double unlock = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(crypto::key(password, salt, crypto::iterations));
        auto middle = std::chrono::steady_clock::now();
        vault.unlock(password);
        auto end = std::chrono::steady_clock::now();
        // Outside both measured spans; it makes the next pass start from a locked vault again.
        vault.lock();
        derive += seconds(middle - start);
        unlock += seconds(end - middle);
        // With manual time only the unlock counts as the benchmark's time; the derivation shows up
        // in the counters alone.
        state.SetIterationTime(seconds(end - middle));
    }
    if (vault.plain().size() != 0) {
        state.SkipWithError("vault left unlocked");
    }
    state.counters["pbkdf2_ms"] = 1000 * derive / static_cast<double>(state.iterations());
    state.counters["unlock_ms"] = 1000 * unlock / static_cast<double>(state.iterations());
    // A ratio of 1.10 means that unlocking took 10 percent longer than the bare derivation.
    state.counters["ratio"] = unlock / derive;
}
BENCHMARK(BM_UnlockVersusPbkdf2)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// Reading the file into records, as every process does before it can unlock.
void BM_ReadStore(benchmark::State& state) {
    for (auto _ : state) {
        Vault vault(vaultFile());
        benchmark::DoNotOptimize(vault.stored().entries.size());
    }
}
BENCHMARK(BM_ReadStore)->Unit(benchmark::kMillisecond);

void BM_DecryptAll(benchmark::State& state) {
    Vault vault(vaultFile());
    // Unlocked once before the loop, which keeps the key derivation out of the timing.
    vault.unlock(password);
    for (auto _ : state) {
        vault.decryptAll();
    }
    state.counters["items"] = static_cast<double>(vault.plain().size());
}
BENCHMARK(BM_DecryptAll)->Unit(benchmark::kMillisecond);

void BM_Persist(benchmark::State& state) {
    // Persisting rewrites the file, so this works on a copy and leaves the shared one as built.
    // The library may call this function several times while it settles the iteration count, hence
    // the overwrite.
    fs::path copy = vaultFile().parent_path() / "persist" / "vault.json";
    fs::create_directories(copy.parent_path());
    fs::copy_file(vaultFile(), copy, fs::copy_options::overwrite_existing);
    Vault vault(copy);
    vault.unlock(password);
    for (auto _ : state) {
        vault.persist();
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(copy));
}
BENCHMARK(BM_Persist)->Unit(benchmark::kMillisecond);

long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmHWM:   51200 kB"; stol skips the blanks after the 6-character
        // name and stops at the unit, giving 51200.
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Peak resident memory of a fresh process that opens and unlocks the vault:
// this program run again with --peak-memory-child.
void BM_UnlockPeakMemory(benchmark::State& state) {
    long peakKb = -1;
    for (auto _ : state) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        // A child that only forked would start with this process's pages; the exec gives it an
        // address space of its own, so its peak holds nothing from earlier benchmarks.
        pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::execl("/proc/self/exe", "bench_vault", "--peak-memory-child", vaultFile().c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        char buffer[64] = {};
        // Waits until the child prints or ends. With the parent's write end closed, a child that
        // ends silently gives 0 here instead of blocking forever. The byte held back keeps the
        // buffer terminated for stol.
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Also catches a failed exec (127) and a child that unlocked a wrong number of items (1).
        if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("child failed");
            return;
        }
        peakKb = std::stol(buffer);
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
}
BENCHMARK(BM_UnlockPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int peakMemoryChild(const char* file) {
    Vault vault(file);
    vault.unlock(password);
    if (vault.plain().size() != itemCount) {
        return 1;
    }
    // Stdout is a pipe here and so buffered; the number goes out when main returns and the stream
    // is flushed.
    std::printf("%ld\n", peakResidentKb());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before the benchmark library starts, so that the child runs no benchmarks and its
    // output begins with the number.
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory-child") == 0) {
        return peakMemoryChild(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
