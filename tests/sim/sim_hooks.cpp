/*
 * Defines the clock, random, key-stretching and HTTP functions that the rest of the program calls,
 * and backs them with state the simulator sets. The clock and drift are atomics, while the
 * generator and the transport each have a mutex, because worker threads call in too. The two
 * stretching functions pass on to the library's own code with lower costs.
 */
#include "sim_hooks.h"

#include <argon2.h>
#include <dlfcn.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>

namespace {

std::atomic<int64_t> simulatedMs{0};
std::atomic<int64_t> driftMs{0};

std::mutex randomMutex;
std::mt19937_64 randomBits;

std::mutex transportMutex;
simhooks::Transport transport;

// Finds the next definition of the symbol after this binary's own, which is the library's. A plain
// call by name would come straight back to the replacement.
template <typename Function>
Function next(const char* name) {
    auto found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("simulator: no ") + name);
    }
    return found;
}

}  // namespace

namespace simhooks {

void reset(uint64_t seed, int64_t startMs) {
    {
        std::lock_guard lock(randomMutex);
        randomBits.seed(seed);
    }
    simulatedMs = startMs;
    driftMs = 0;
}

int64_t nowMs() {
    return simulatedMs;
}
void advance(int64_t ms) {
    simulatedMs += ms;
}
void setDrift(int64_t ms) {
    driftMs = ms;
}

void setTransport(Transport next) {
    std::lock_guard lock(transportMutex);
    transport = std::move(next);
}

}  // namespace simhooks

std::chrono::system_clock::time_point std::chrono::system_clock::now() noexcept {
    return time_point(std::chrono::milliseconds(simulatedMs.load() + driftMs.load()));
}

// Copies the transport under the lock but calls it outside, since a call may block until the
// simulator answers and would hold up every other sender. With no transport set, the caller gets a
// default response.
http::Response http::perform(const http::Request& request) {
    simhooks::Transport current;
    {
        std::lock_guard lock(transportMutex);
        current = transport;
    }
    return current ? current(request) : http::Response{};
}

// Holds the lock for the whole buffer, so two threads never share a run of bytes. It uses one draw
// per byte, and returns 1, which is OpenSSL's success value.
extern "C" int RAND_bytes(unsigned char* out, int count) {
    std::lock_guard lock(randomMutex);
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(randomBits());
    }
    return 1;
}

extern "C" int RAND_priv_bytes(unsigned char* out, int count) {
    return RAND_bytes(out, count);
}

// The iteration count is left unnamed and replaced by 1, so the key depends on the other inputs
// alone. Callers asking for different counts get the same key.
extern "C" int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt,
                                 int saltlen, int, const EVP_MD* digest, int keylen,
                                 unsigned char* out) {
    using Real = int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int,
                         unsigned char*);
    static const Real real = next<Real>("PKCS5_PBKDF2_HMAC");
    return real(pass, passlen, salt, saltlen, 1, digest, keylen, out);
}

// Ignores the time and memory asked for. Argon2 needs at least 8 KiB for each lane, so a
// parallelism of 4 runs one pass over 32 KiB.
extern "C" int argon2id_hash_encoded(const uint32_t, const uint32_t, const uint32_t parallelism,
                                     const void* pwd, const size_t pwdlen, const void* salt,
                                     const size_t saltlen, const size_t hashlen, char* encoded,
                                     const size_t encodedlen) {
    using Real = int (*)(uint32_t, uint32_t, uint32_t, const void*, size_t, const void*, size_t,
                         size_t, char*, size_t);
    static const Real real = next<Real>("argon2id_hash_encoded");
    // The encoded form names its costs, so verifying follows them.
    return real(1, 8 * parallelism, parallelism, pwd, pwdlen, salt, saltlen, hashlen, encoded,
                encodedlen);
}
