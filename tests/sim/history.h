#pragma once
// A history: what the people using 2 to 4 devices do, and what befalls their
// devices, the network and the hub, one step after another. Generated from a
// seed; its text form (one step a line) is what a failing run prints and what
// a regression case keeps. Each step's numbers are read when it runs, against
// the state of that moment (which item, which request, which fate), so any
// part of a history still runs after others were taken out, as shrinking does.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Step {
    create,          // make a vault (a device without one)
    add,             // a new item
    edit,            // change an item
    retype,          // change an item to another type (and collection)
    remove,          // delete an item
    import,          // import a few logins from CSV
    changePassword,  // change the master password
    lock,
    unlock,
    recover,  // recover the changes a relock held, with their old passwords
    signOut,
    signIn,     // with a one-time code, to account `a`
    wipe,       // wipe this device's vault
    sync,       // a whole sync, perhaps cut at one request
    startSync,  // a sync that starts and waits at its first request
    deliver,    // the oldest waiting request of the device arrives, perhaps cut
    drift,      // the device's clock moves away from the others
    wait,       // time passes
    kill,       // the process ends and starts again
    backUp,     // the hub's operator copies its store aside
    restore,    // ... and puts the copy back
    // A broken hub, never generated: it acknowledges the device's next push
    // (after its other waiting requests) without storing it. Histories with
    // it show that the checks catch a lost edit.
    swallow,
};

struct Op {
    Step step;
    int device = 0;
    uint32_t a = 0;
    uint32_t b = 0;

    bool operator==(const Op&) const = default;
};

// Which kinds of trouble a history may hold.
struct Profile {
    bool cuts = true;      // requests lost, processes killed
    bool drift = true;     // device clocks apart from the hub's
    bool restores = true;  // the hub put back from an older copy
    bool passwordChanges = true;
};

struct History {
    uint64_t seed = 0;
    int devices = 2;
    int accounts = 1;
    std::vector<Op> ops;
};

History generate(uint64_t seed, const Profile& profile, int maxOps = 60);

std::string describe(const Op& op);
// The text form: a first line "seed S devices D accounts A", then one step a line.
std::string toText(const History& history);
// Reads the text form; none when it is not one. Lines starting with "#" are notes.
std::optional<History> fromText(const std::string& text);

}  // namespace sim
