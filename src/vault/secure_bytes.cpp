/*
 * Holds secret bytes on the heap so that every release passes through clear(), which wipes before
 * it frees. Copy assignment hands over to move assignment, and that and the destructor call
 * clear().
 */
#include "vault/secure_bytes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

SecureBytes::SecureBytes(size_t size) : data_(new uint8_t[size]()), size_(size) {}

SecureBytes::SecureBytes(std::span<const uint8_t> bytes) : SecureBytes(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
}

SecureBytes::SecureBytes(const SecureBytes& other) : SecureBytes(other.span()) {}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

// The copy is made first, so a failed allocation leaves the old contents in place.
SecureBytes& SecureBytes::operator=(const SecureBytes& other) {
    if (this != &other) {
        SecureBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecureBytes::~SecureBytes() {
    clear();
}

// The size test lets empty buffers, whose pointer may be null, compare equal without reaching
// CRYPTO_memcmp.
bool SecureBytes::operator==(const SecureBytes& other) const {
    return size_ == other.size_ && (size_ == 0 || CRYPTO_memcmp(data(), other.data(), size_) == 0);
}

void SecureBytes::clear() {
    if (data_) {
        OPENSSL_cleanse(data_.get(), size_);
    }
    data_.reset();
    size_ = 0;
}
