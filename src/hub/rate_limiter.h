#pragma once
// Counts failed sign-in attempts per key (a login, a client address) and
// holds a key back once it has failed too often within a window.
//
// Thread-safe. Kept in memory: each hub process counts on its own.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace hub {

class RateLimiter {
  public:
    RateLimiter(int maxFailures, std::chrono::milliseconds window)
        : maxFailures_(maxFailures), window_(window.count()) {}

    // True while the key has failed `maxFailures` times in the window that
    // began with its first failure.
    bool blocked(const std::string& key, int64_t now);
    void failed(const std::string& key, int64_t now);

  private:
    struct Failures {
        int64_t since = 0;
        int count = 0;
    };
    void forgetExpired(int64_t now);

    const int maxFailures_;
    const int64_t window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Failures> failures_;
};

}  // namespace hub
