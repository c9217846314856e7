// vault-sim: runs random sync histories against the real vault, engine, sync
// and hub code, and checks that no edit is ever lost.
//
//   vault-sim --seeds FROM-TO [--calm] [--known FILE]
//                                          each seed's history; non-zero exit on a failure,
//                                          but for the seeds FILE lists (one a line, "#" notes)
//   vault-sim --minutes M [--keep DIR]     new seeds until the time is up; each failing
//                                          history, shrunk, is written to DIR
//   vault-sim --history FILE... [--trace]  recorded histories (regression cases)
//
// A failure prints the seed, the check that failed and the shortest history
// found that still fails, in the text form --history reads. A recorded
// history with a line "# expect: fail" is a known fault: its outcome is
// reported and does not fail the run. One with "# must fail" holds a loss the
// checks must catch: the run fails when it passes.
// --calm leaves out cut requests, killed processes, clock drift and hub restores;
// --no-restores the restores, --no-password-changes the master password changes.
// A soak shrinks and keeps the first few failures of each kind, and counts the rest.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "history.h"
#include "shrink.h"
#include "simulation.h"

namespace fs = std::filesystem;
using namespace sim;

namespace {

fs::path scratch() {
    return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}

void report(const History& history, const Failure& failure) {
    std::cout << "seed " << history.seed << " fails \"" << failure.check << "\": " << failure.detail
              << "\n";
    const History shrunk = shrink(history, failure, scratch());
    const auto again = runHistory(shrunk, scratch());
    std::cout << "shortest history found (" << shrunk.ops.size() << " steps"
              << (again ? ", \"" + again->check + "\": " + again->detail : std::string()) << "):\n"
              << toText(shrunk) << std::endl;
}

// The seeds a file lists, one a line, each perhaps followed by a "#" note.
std::set<uint64_t> knownSeeds(const fs::path& file) {
    std::set<uint64_t> seeds;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        uint64_t seed = 0;
        if (words >> seed) {
            seeds.insert(seed);
        }
    }
    return seeds;
}

int runSeeds(uint64_t from, uint64_t to, const Profile& profile, const std::set<uint64_t>& known) {
    int failures = 0;
    int knownFailures = 0;
    for (uint64_t seed = from; seed <= to; ++seed) {
        const History history = generate(seed, profile);
        auto failure = runHistory(history, scratch());
        if (known.count(seed)) {
            knownFailures += failure ? 1 : 0;
            std::cout << "seed " << seed
                      << (failure ? ": known fault, still fails \"" + failure->check + "\""
                                  : std::string(": passes (now fixed: drop it from the list)"))
                      << std::endl;
        } else if (failure) {
            ++failures;
            report(history, *failure);
        }
    }
    std::cout << (to - from + 1) << " histories, " << failures << " failing, " << knownFailures
              << " known to fail" << std::endl;
    return failures == 0 ? 0 : 1;
}

// A failure without its names and numbers: failures of one kind share it.
std::string kindOf(const Failure& failure) {
    std::istringstream words(failure.detail);
    std::string kind = failure.check + ":";
    for (std::string word; words >> word;) {
        kind += " " + (word.find_first_of("0123456789") == std::string::npos ? word : "#");
    }
    return kind;
}

int soak(double minutes, const fs::path& keep, const Profile& profile) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int64_t>(minutes * 60000));
    std::random_device entropy;
    uint64_t seed = (static_cast<uint64_t>(entropy()) << 32) | entropy();
    int64_t runs = 0;
    int failures = 0;
    constexpr int shrinkPerKind = 5;
    std::map<std::string, int> shrunkByKind;
    while (std::chrono::steady_clock::now() < end) {
        const History history = generate(++seed, profile);
        ++runs;
        auto failure = runHistory(history, scratch());
        if (!failure) {
            continue;
        }
        ++failures;
        if (++shrunkByKind[kindOf(*failure)] > shrinkPerKind) {
            std::cout << "seed " << seed << " fails \"" << failure->check
                      << "\": " << failure->detail << std::endl;
            continue;
        }
        const History shrunk = shrink(history, *failure, scratch());
        const auto again = runHistory(shrunk, scratch()).value_or(*failure);
        std::cout << "seed " << seed << " fails \"" << again.check << "\": " << again.detail << "\n"
                  << toText(shrunk) << std::endl;
        if (!keep.empty()) {
            fs::create_directories(keep);
            std::ofstream(keep / ("seed-" + std::to_string(seed) + ".txt"))
                << "# found by ./dev soak: \"" << again.check << "\": " << again.detail << "\n"
                << "# expect: fail\n"
                << toText(shrunk);
        }
    }
    std::cout << runs << " histories, " << failures << " failing" << std::endl;
    return failures == 0 ? 0 : 1;
}

int replay(const std::vector<std::string>& files, bool trace) {
    int failures = 0;
    for (const std::string& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        const auto history = fromText(text.str());
        if (!history) {
            std::cout << file << ": not a history" << std::endl;
            ++failures;
            continue;
        }
        const bool expectFail = text.str().find("# expect: fail") != std::string::npos;
        const bool mustFail = text.str().find("# must fail") != std::string::npos;
        const auto failure = runHistory(*history, scratch(), trace);
        const std::string name = fs::path(file).filename().string();
        if (mustFail) {
            failures += failure ? 0 : 1;
            std::cout << name
                      << (failure ? ": caught, \"" + failure->check + "\": " + failure->detail
                                  : std::string(": NOT caught: the checks miss this loss"))
                      << std::endl;
        } else if (!failure) {
            std::cout << name << ": passes"
                      << (expectFail ? " (now fixed: drop its \"# expect: fail\")" : "")
                      << std::endl;
        } else if (expectFail) {
            std::cout << name << ": known fault, still fails \"" << failure->check
                      << "\": " << failure->detail << std::endl;
        } else {
            ++failures;
            std::cout << name << ": fails \"" << failure->check << "\": " << failure->detail
                      << std::endl;
        }
    }
    return failures == 0 ? 0 : 1;
}

int usage(int status = 2) {
    (status == 0 ? std::cout : std::cerr)
        << "usage: vault-sim --seeds FROM-TO [--calm] [--known FILE]"
           " | --minutes M [--keep DIR] [--calm] | --history FILE... [--trace];"
           " --no-restores, --no-password-changes\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Profile profile;
    bool trace = false;
    std::string seeds;
    double minutes = 0;
    fs::path keep;
    std::set<uint64_t> known;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help") {
            return usage(0);
        } else if (arg == "--calm") {
            profile.cuts = profile.drift = profile.restores = false;
        } else if (arg == "--no-restores") {
            profile.restores = false;
        } else if (arg == "--no-password-changes") {
            profile.passwordChanges = false;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--seeds" && hasValue) {
            seeds = args[++i];
        } else if (arg == "--minutes" && hasValue) {
            minutes = std::atof(args[++i].c_str());
        } else if (arg == "--known" && hasValue) {
            known = knownSeeds(args[++i]);
        } else if (arg == "--keep" && hasValue) {
            keep = args[++i];
        } else if (arg == "--history" && hasValue) {
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                files.push_back(args[++i]);
            }
        } else {
            return usage();
        }
    }
    if (!files.empty()) {
        return replay(files, trace);
    }
    if (minutes > 0) {
        return soak(minutes, keep, profile);
    }
    const auto dash = seeds.find('-');
    if (dash == std::string::npos) {
        return usage();
    }
    return runSeeds(std::stoull(seeds.substr(0, dash)), std::stoull(seeds.substr(dash + 1)),
                    profile, known);
}
