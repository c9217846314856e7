/*
 * Builds random histories from a seed and converts them to and from text. Generation writes a
 * fixed opening that gets every device onto the first account, then draws weighted steps, and
 * sometimes swaps the opening for one where two devices create a vault each. Printing and parsing
 * share one table of step names, so a printed history reads back as the same steps.
 */
#include "history.h"

#include <array>
#include <random>
#include <sstream>
#include <utility>

namespace sim {
namespace {

// Read in both directions, by nameOf and by fromText. A step left out of it would print as "?",
// which fromText then rejects.
constexpr std::array<std::pair<Step, const char*>, 22> names = {{
    {Step::create, "create"},
    {Step::add, "add"},
    {Step::edit, "edit"},
    {Step::retype, "retype"},
    {Step::remove, "remove"},
    {Step::import, "import"},
    {Step::changePassword, "change-password"},
    {Step::lock, "lock"},
    {Step::unlock, "unlock"},
    {Step::recover, "recover"},
    {Step::signOut, "sign-out"},
    {Step::signIn, "sign-in"},
    {Step::wipe, "wipe"},
    {Step::sync, "sync"},
    {Step::startSync, "start-sync"},
    {Step::deliver, "deliver"},
    {Step::drift, "drift"},
    {Step::wait, "wait"},
    {Step::kill, "kill"},
    {Step::backUp, "back-up-hub"},
    {Step::restore, "restore-hub"},
    {Step::swallow, "hub-swallows"},
}};

const char* nameOf(Step step) {
    for (const auto& [value, name] : names) {
        if (value == step) {
            return name;
        }
    }
    return "?";
}

struct Weighted {
    Step step;
    int weight;
};

}  // namespace

// The same seed, profile and maxOps give the same history, because every choice comes from one
// generator in a fixed order; adding or moving a draw changes what existing seeds produce. maxOps
// must be at least 5 and bounds only the drawn steps, not the opening ones.
History generate(uint64_t seed, const Profile& profile, int maxOps) {
    std::mt19937_64 random(seed);
    // A plain remainder of the generator's output, which the standard fixes, whereas the library's
    // distributions may differ between implementations. n must not be 0.
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    History history;
    history.seed = seed;
    history.devices = 2 + static_cast<int>(below(3));
    history.accounts = 1 + static_cast<int>(below(2));

    // Everyone starts on the first account: one device makes the vault, the
    // others join it.
    history.ops.push_back({Step::create, 0});
    history.ops.push_back({Step::signIn, 0, 0});
    history.ops.push_back({Step::sync, 0});
    for (int device = 1; device < history.devices; ++device) {
        history.ops.push_back({Step::signIn, device, 0});
        history.ops.push_back({Step::sync, device});
        history.ops.push_back({Step::unlock, device});
    }

    // A weight is a share of the total, not a percentage. An entry of weight 0 can't be picked,
    // since no pick is below 0.
    std::vector<Weighted> table = {
        {Step::add, 12},      {Step::edit, 14},
        {Step::retype, 3},    {Step::remove, 5},
        {Step::import, 2},    {Step::changePassword, profile.passwordChanges ? 3 : 0},
        {Step::lock, 3},      {Step::unlock, 6},
        {Step::recover, 2},   {Step::signOut, 2},
        {Step::signIn, 3},    {Step::wipe, 1},
        {Step::create, 1},    {Step::sync, 14},
        {Step::startSync, 6}, {Step::deliver, 12},
        {Step::wait, 6},
    };
    if (profile.cuts) {
        table.push_back({Step::kill, 2});
    }
    if (profile.drift) {
        table.push_back({Step::drift, 2});
    }
    if (profile.restores) {
        table.push_back({Step::backUp, 1});
        table.push_back({Step::restore, 1});
    }
    int total = 0;
    for (const auto& entry : table) {
        total += entry.weight;
    }
    // With maxOps 60 this is 5 plus 0 to 55, so 5 to 60 steps.
    const int count = 5 + static_cast<int>(below(static_cast<uint32_t>(maxOps - 4)));
    for (int i = 0; i < count; ++i) {
        int pick = static_cast<int>(below(static_cast<uint32_t>(total)));
        Step step = table.back().step;
        // Walks the table, taking each weight off the pick until it falls inside an entry. A pick
        // of 13 passes add (12), leaving 1, which is below 14 and so selects edit.
        for (const auto& entry : table) {
            if (pick < entry.weight) {
                step = entry.step;
                break;
            }
            pick -= entry.weight;
        }
        // Braces evaluate from left to right, so device, a and b are drawn in that order. The
        // shift keeps the top 24 bits, giving numbers from 0 to 16777215.
        Op op{step, static_cast<int>(below(static_cast<uint32_t>(history.devices))),
              static_cast<uint32_t>(random() >> 40), static_cast<uint32_t>(random() >> 40)};
        if (!profile.cuts && (step == Step::sync || step == Step::deliver)) {
            op.b = 0;  // fate "arrives"
        }
        // For a sign-in, a is the account's index, so it is brought into range here.
        if (step == Step::signIn) {
            op.a %= static_cast<uint32_t>(history.accounts);
        }
        history.ops.push_back(op);
    }

    // Drawn last, so that the other draws of a seed stay as they were: in one
    // history of eight, two devices make a vault each at the same time on the
    // empty account, every device signed in to it first.
    if (random() % 8 == 0) {
        std::vector<Op> start;
        for (int device = 0; device < history.devices; ++device) {
            start.push_back({Step::signIn, device, 0});
            start.push_back({Step::sync, device});
        }
        start.push_back({Step::create, 0});
        start.push_back({Step::create, 1});
        start.push_back({Step::sync, 0});
        start.push_back({Step::sync, 1});
        // The opening holds three steps per device: create, sign-in and sync for device 0, and
        // sign-in, sync and unlock for each other one. With 3 devices the first 9 steps go, and
        // the drawn steps after them stay.
        const auto joined = history.ops.begin() + 3 * history.devices;
        history.ops.erase(history.ops.begin(), joined);
        history.ops.insert(history.ops.begin(), start.begin(), start.end());
    }
    return history;
}

// Gives lines such as "edit d1 7 0". fromText reads the same four words in this order, so both
// must change together.
std::string describe(const Op& op) {
    std::ostringstream out;
    out << nameOf(op.step) << " d" << op.device << " " << op.a << " " << op.b;
    return out.str();
}

std::string toText(const History& history) {
    std::ostringstream out;
    out << "seed " << history.seed << " devices " << history.devices << " accounts "
        << history.accounts << "\n";
    for (const Op& op : history.ops) {
        out << describe(op) << "\n";
    }
    return out.str();
}

// The first line that is neither empty nor a note must be the header, as later steps are checked
// against its device count. One bad line rejects the whole text rather than being skipped.
std::optional<History> fromText(const std::string& text) {
    std::istringstream in(text);
    History history;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        if (first) {
            std::string seed, devices, accounts;
            // Accepts 1 to 8 devices, a wider range than the 2 to 4 that generate makes, so a
            // history written by hand can use more or fewer.
            if (!(words >> seed >> history.seed >> devices >> history.devices >> accounts >>
                  history.accounts) ||
                seed != "seed" || devices != "devices" || accounts != "accounts" ||
                history.devices < 1 || history.devices > 8 || history.accounts < 1) {
                return std::nullopt;
            }
            first = false;
            continue;
        }
        std::string name, device;
        Op op{};
        if (!(words >> name >> device >> op.a >> op.b) || device.size() < 2 || device[0] != 'd') {
            return std::nullopt;
        }
        op.device = std::stoi(device.substr(1));
        bool known = false;
        for (const auto& [value, stepName] : names) {
            if (name == stepName) {
                op.step = value;
                known = true;
            }
        }
        // Devices count from 0, so with 3 devices d2 is the last one accepted.
        if (!known || op.device >= history.devices) {
            return std::nullopt;
        }
        history.ops.push_back(op);
    }
    // Still true when no header was found, as in an empty text or one with only notes.
    return first ? std::nullopt : std::optional(history);
}

}  // namespace sim
