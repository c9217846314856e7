/*
 * Cuts a failing history down by rerunning smaller candidates and keeping each one that still
 * fails. Steps go first, in ever smaller chunks, then the highest-numbered devices.
 */
#include "shrink.h"

namespace sim {

History shrink(const History& history, const Failure& failure, const std::filesystem::path& base,
               int budget) {
    History best = history;
    // Each call spends one run of the budget. A candidate that fails another check counts as not
    // failing, so the search can't drift to a different problem.
    auto stillFails = [&](const History& candidate) {
        --budget;
        auto result = runHistory(candidate, base);
        return result && result->check == failure.check;
    };
    // Chunks of steps out, halving the chunk once none of its size can go.
    for (size_t chunk = std::max<size_t>(best.ops.size() / 2, 1); budget > 0;) {
        bool removed = false;
        for (size_t start = 0; start < best.ops.size() && budget > 0;) {
            History candidate = best;
            auto first = candidate.ops.begin() + static_cast<std::ptrdiff_t>(start);
            candidate.ops.erase(first, first + static_cast<std::ptrdiff_t>(
                                                   std::min(chunk, best.ops.size() - start)));
            if (stillFails(candidate)) {
                best = std::move(candidate);
                removed = true;
            } else {
                // Moves on only when the chunk has to stay; after a removal, the following steps
                // have slid into this position.
                start += chunk;
            }
        }
        // A size is tried again until a full pass removes nothing. Ten steps that all have to stay
        // are tried in chunks of 5, 2 and 1.
        if (!removed) {
            if (chunk == 1) {
                break;
            }
            chunk /= 2;
        }
    }
    // Fewer devices, when the last ones are not needed.
    while (best.devices > 2 && budget > 0) {
        History candidate = best;
        --candidate.devices;
        std::erase_if(candidate.ops, [&](const Op& op) { return op.device >= candidate.devices; });
        if (!stillFails(candidate)) {
            break;
        }
        best = std::move(candidate);
    }
    return best;
}

}  // namespace sim
