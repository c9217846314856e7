#pragma once
// What the simulator puts under the product code in its own process, so that
// every history is fast and replays exactly from its seed:
// - the wall clock (std::chrono::system_clock::now) reads a simulated time
//   plus the drift of the device that is running;
// - the secure random source (RAND_bytes) is a generator seeded per history;
// - key stretching (PBKDF2, Argon2id) runs at its cheapest cost: histories
//   test the synchronisation, not the stretch (tests/vault covers that);
// - every HTTP exchange (http::perform) goes to the simulator's network.
//
// The hooks replace those functions for the whole simulator binary; outside
// an active simulation (no transport set) they are not used.
//
// Thread rules: set on the simulator's thread while no device is running;
// the hooks themselves may be called from any thread.

#include <cstdint>
#include <functional>

#include "platform/http.h"

namespace simhooks {

// Starts a history: the random source restarts from `seed`, the clock at
// `startMs` with no drift.
void reset(uint64_t seed, int64_t startMs);

// The simulated time without any drift (the hub's clock).
int64_t nowMs();
void advance(int64_t ms);
// The drift of the device that runs next, added to what its clock reads.
void setDrift(int64_t ms);

using Transport = std::function<http::Response(const http::Request&)>;
void setTransport(Transport transport);

}  // namespace simhooks
