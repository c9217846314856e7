// The password health report over a 10,000-login vault (cold, then with the
// session's cache), one strength answer, and 10,000 look-ups in a 1 GB sorted
// breach list, in the page cache and not. The list is generated once under
// the temp folder (the VAULT_BENCH_BREACHES path when set) and kept for later
// runs; it is never part of the source tree.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "health/breach_list.h"
#include "health/health_check.h"
#include "health/strength.h"

namespace {

constexpr int64_t day = 24LL * 60 * 60 * 1000;
constexpr int64_t now = 20000 * day;
constexpr size_t logins = 10000;
constexpr uint64_t listBytes = 1ULL << 30;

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
    std::vector<health::LoginSample> samples(logins);
    for (size_t i = 0; i < logins; ++i) {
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
        sample.updated = now - int64_t(i % 800) * day;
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
        auto report = check.run(std::move(copy), {}, now);
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(reportCold)->Unit(benchmark::kMillisecond);

void reportWarm(benchmark::State& state) {
    health::HealthCheck check;
    check.rememberMaster("Master-Password-1");
    check.run(vault(), {}, now);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = vault();
        state.ResumeTiming();
        auto report = check.run(std::move(copy), {}, now);
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(reportWarm)->Unit(benchmark::kMillisecond);

void strengthOfOne(benchmark::State& state) {
    const std::string passwords[] = {"q7#Vx9!mZ2$lp4@Tw8&", "Summer2023!", "correct horse battery"};
    const auto words = strength::wordsOf("Mail", "ann@example.org", "https://mail.example.org");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strength::estimate(passwords[i++ % 3], words));
    }
}
BENCHMARK(strengthOfOne)->Unit(benchmark::kMicrosecond);

std::filesystem::path listPath() {
    const char* given = std::getenv("VAULT_BENCH_BREACHES");
    return given ? given : std::filesystem::temp_directory_path() / "vault-bench-breach-list.txt";
}

// Sorted "HASH:COUNT" lines spread as real hashes are: the first 16 hex
// digits climb by random steps (the gaps between sorted random numbers), the
// other 24 are random. The lines are made again from the seed rather than
// read back, so that picking the listed ones reads nothing of the file.
struct SyntheticList {
    static constexpr uint64_t lineBytes = 40 + 1 + 4 + 1;  // "HASH:1234\n"
    static constexpr uint64_t lineCount = listBytes / lineBytes;

    // Calls `each(i, hash)` for the lines in order while it returns true.
    template <typename Each>
    static void forEach(Each each) {
        // Sorted random numbers are the running sums of random gaps over
        // their total.
        std::mt19937_64 gaps(3), rest(4);
        std::exponential_distribution<long double> gap(1.0);
        long double total = 0;
        for (uint64_t i = 0; i <= lineCount; ++i) {
            total += gap(gaps);
        }
        gaps.seed(3);
        gap.reset();
        const long double top = std::ldexp(1.0L, 64);
        long double at = 0;
        uint64_t high = 0;
        char text[41];
        for (uint64_t i = 0; i < lineCount; ++i) {
            at += gap(gaps);
            high = std::max(high + (i > 0), uint64_t(at / total * top));
            std::snprintf(text, sizeof text, "%016" PRIX64 "%08" PRIX64 "%016" PRIX64, high,
                          rest() & 0xFFFFFFFF, rest());
            if (!each(i, std::string_view(text, 40))) {
                return;
            }
        }
    }

    static std::string line(uint64_t i, std::string_view hash) {
        return std::string(hash) + ":" + std::to_string(1000 + i % 9000) + "\n";
    }

    // Writes the list unless the file holds it already (made by this code).
    static void makeUnlessThere(const std::filesystem::path& file) {
        std::string first;
        forEach([&](uint64_t i, std::string_view hash) {
            first = line(i, hash);
            return false;
        });
        std::error_code error;
        if (std::filesystem::file_size(file, error) == lineCount * lineBytes) {
            std::string start(first.size(), '\0');
            std::FILE* in = std::fopen(file.c_str(), "rb");
            bool same = in && std::fread(start.data(), 1, start.size(), in) == start.size() &&
                        start == first;
            if (in) {
                std::fclose(in);
            }
            if (same) {
                return;
            }
        }
        std::FILE* out = std::fopen(file.c_str(), "wb");
        forEach([&](uint64_t i, std::string_view hash) {
            std::string text = line(i, hash);
            std::fwrite(text.data(), 1, text.size(), out);
            return true;
        });
        std::fclose(out);
    }

    // `count` listed hashes, at lines picked at random.
    static std::vector<std::string> someListed(size_t count, std::mt19937_64& random) {
        std::vector<uint64_t> lines;
        for (size_t i = 0; i < count; ++i) {
            lines.push_back(random() % lineCount);
        }
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> hashes;
        size_t next = 0;
        forEach([&](uint64_t i, std::string_view hash) {
            while (next < lines.size() && lines[next] == i) {
                hashes.emplace_back(hash);
                ++next;
            }
            return next < lines.size();
        });
        std::shuffle(hashes.begin(), hashes.end(), random);
        return hashes;
    }
};

// Drops the list from the page cache, as after a restart or when it is far
// larger than memory (it must not be mapped at the time).
void dropFromCache(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// 10,000 look-ups as a report makes them: half listed hashes, half passwords
// not listed (hashed on the way), all asked together; with the list in the
// page cache (warm) or dropped from it before each pass (cold).
void breachLookups(benchmark::State& state, bool cold) {
    const auto file = listPath();
    SyntheticList::makeUnlessThere(file);
    std::mt19937_64 random(11);
    std::vector<std::string> listed = SyntheticList::someListed(5000, random);
    std::vector<std::string> unlisted;
    for (int i = 0; i < 5000; ++i) {
        unlisted.push_back(randomPassword(random, 16));
    }
    auto list = std::make_unique<BreachList>(file);
    uint64_t found = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            list.reset();
            dropFromCache(file);
            list = std::make_unique<BreachList>(file);
            state.ResumeTiming();
        }
        std::vector<std::string> hashes = listed;
        for (const std::string& password : unlisted) {
            hashes.push_back(breach::sha1Hex(password));
        }
        for (uint64_t count : list->seenHashes(hashes)) {
            found += count > 0;
        }
    }
    if (found != state.iterations() * listed.size()) {
        state.SkipWithError("a listed hash was not found, or an unlisted one was");
    }
    state.counters["lookups"] = double(listed.size() + unlisted.size());
}
BENCHMARK_CAPTURE(breachLookups, warm, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(breachLookups, cold, true)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same look-ups one after another, as before they went together.
void breachLookupsOneByOne(benchmark::State& state) {
    const auto file = listPath();
    SyntheticList::makeUnlessThere(file);
    std::mt19937_64 random(11);
    std::vector<std::string> listed = SyntheticList::someListed(5000, random);
    BreachList list(file);
    uint64_t found = 0;
    for (auto _ : state) {
        for (const std::string& hash : listed) {
            found += list.seenHash(hash) > 0;
        }
    }
    if (found != state.iterations() * listed.size()) {
        state.SkipWithError("a listed hash was not found");
    }
}
BENCHMARK(breachLookupsOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
