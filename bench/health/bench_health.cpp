// The password health report over a 10,000-login vault (cold, then with the
// session's cache), one strength answer, and 10,000 look-ups in a 1 GB sorted
// breach list. The list is generated once under the temp folder (the
// VAULT_BENCH_BREACHES path when set) and kept for later runs; it is never
// part of the source tree.

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "health/breach_list.h"
#include "health/health_check.h"
#include "health/strength.h"

namespace {

constexpr int64_t kDay = 24LL * 60 * 60 * 1000;
constexpr int64_t kNow = 20000 * kDay;
constexpr size_t kLogins = 10000;
constexpr uint64_t kListBytes = 1ULL << 30;

std::string randomPassword(std::mt19937_64& random, size_t length) {
    static constexpr char alphabet[] =
        "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!#$%&*+-=?@^_";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += alphabet[random() % (sizeof alphabet - 1)];
    }
    return text;
}

// Mostly generated passwords, and what people bring from a browser: reused
// ones, variants of one word, short ones, some not changed for years.
std::vector<health::LoginSample> vault() {
    std::mt19937_64 random(7);
    const char* words[] = {"summer", "dragon", "monkey", "sunshine", "football", "princess"};
    std::vector<health::LoginSample> samples(kLogins);
    for (size_t i = 0; i < kLogins; ++i) {
        auto& sample = samples[i];
        sample.id = std::to_string(i);
        sample.title = "Site " + std::to_string(i);
        sample.user = "user" + std::to_string(i % 50) + "@example.org";
        sample.url = "https://site" + std::to_string(i) + ".example.com/login";
        switch (i % 10) {
            case 0:
                sample.pass = std::string(words[i % 6]) + std::to_string(i % 100);
                break;
            case 1:
                sample.pass = "Shared-Password-" + std::to_string(i % 7);
                break;
            case 2:
                sample.pass = randomPassword(random, 6);
                break;
            default:
                sample.pass = randomPassword(random, 16 + i % 9);
        }
        sample.updated = kNow - int64_t(i % 800) * kDay;
    }
    return samples;
}

void reportCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = vault();
        health::HealthCheck check;
        check.rememberMaster("Master-Password-1");
        state.ResumeTiming();
        auto report = check.run(std::move(copy), {}, kNow);
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(reportCold)->Unit(benchmark::kMillisecond);

void reportWarm(benchmark::State& state) {
    health::HealthCheck check;
    check.rememberMaster("Master-Password-1");
    check.run(vault(), {}, kNow);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = vault();
        state.ResumeTiming();
        auto report = check.run(std::move(copy), {}, kNow);
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(reportWarm)->Unit(benchmark::kMillisecond);

void strengthOfOne(benchmark::State& state) {
    const std::string passwords[] = {"q7#Vx9!mZ2$kLp4@Tw8&", "Summer2023!",
                                     "correct horse battery"};
    const auto words = strength::wordsOf("Mail", "ann@example.org", "https://mail.example.org");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strength::estimate(passwords[i++ % 3], words));
    }
}
BENCHMARK(strengthOfOne)->Unit(benchmark::kMicrosecond);

std::filesystem::path listPath() {
    const char* given = std::getenv("VAULT_BENCH_BREACHES");
    return given ? given : std::filesystem::temp_directory_path() / "vault-bench-breaches.txt";
}

// Sorted "HASH:COUNT" lines: the first 16 hex digits climb in even random
// steps, the other 24 are random, so the lines are sorted and spread like
// real hashes. Line i's hash is what `hashOf` gives for i.
struct SyntheticList {
    static constexpr uint64_t kLineBytes = 40 + 1 + 4 + 1;  // "HASH:1234\n"
    static constexpr uint64_t kLines = kListBytes / kLineBytes;
    static constexpr uint64_t kStep = UINT64_MAX / kLines;

    static std::string hashOf(uint64_t line) {
        std::mt19937_64 random(line);
        char text[41];
        std::snprintf(text, sizeof text, "%016" PRIX64 "%08" PRIX64 "%016" PRIX64,
                      line * kStep + random() % kStep, random() & 0xFFFFFFFF, random());
        return text;
    }

    static void makeUnlessThere(const std::filesystem::path& file) {
        std::error_code error;
        if (std::filesystem::file_size(file, error) == kLines * kLineBytes) {
            return;
        }
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::string line;
        for (uint64_t i = 0; i < kLines; ++i) {
            line = hashOf(i);
            line += ':';
            line += std::to_string(1000 + i % 9000);
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), out);
        }
        std::fclose(out);
    }
};

void breachLookups(benchmark::State& state) {
    const auto file = listPath();
    SyntheticList::makeUnlessThere(file);
    BreachList list(file);
    // Half listed, half not (random passwords, hashed on the way).
    std::mt19937_64 random(11);
    std::vector<std::string> listed;
    std::vector<std::string> unlisted;
    for (int i = 0; i < 5000; ++i) {
        listed.push_back(SyntheticList::hashOf(random() % SyntheticList::kLines));
        unlisted.push_back(randomPassword(random, 16));
    }
    uint64_t found = 0;
    for (auto _ : state) {
        for (const std::string& hash : listed) {
            found += list.seenHash(hash) > 0;
        }
        for (const std::string& password : unlisted) {
            found += list.seen(password) > 0;
        }
    }
    if (found != state.iterations() * listed.size()) {
        state.SkipWithError("a listed hash was not found");
    }
    state.counters["lookups"] = double(listed.size() + unlisted.size());
}
BENCHMARK(breachLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
