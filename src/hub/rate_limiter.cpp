/*
 * Keeps a start time and a count per key. The window is fixed by its first failure and does not
 * slide with later ones.
 */
#include "hub/rate_limiter.h"

#include <iterator>

namespace hub {
namespace {
// Past this many keys, expired ones are swept before a new one is added.
constexpr size_t kSweepAbove = 10000;
}  // namespace

bool RateLimiter::blocked(const std::string& key, int64_t now) {
    std::lock_guard lock(mutex_);
    auto found = failures_.find(key);
    return found != failures_.end() && now - found->second.since < window_ &&
           found->second.count >= maxFailures_;
}

void RateLimiter::failed(const std::string& key, int64_t now) {
    std::lock_guard lock(mutex_);
    if (failures_.size() > kSweepAbove) {
        forgetExpired(now);
    }
    Failures& entry = failures_[key];
    // With a window of 1000, a first failure at 5000 counts until 5999; one at 6000 starts a new
    // window with count 1.
    if (now - entry.since >= window_) {
        entry = {now, 0};
    }
    ++entry.count;
}

void RateLimiter::forgetExpired(int64_t now) {
    for (auto it = failures_.begin(); it != failures_.end();) {
        it = now - it->second.since >= window_ ? failures_.erase(it) : std::next(it);
    }
}

}  // namespace hub
