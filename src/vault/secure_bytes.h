#pragma once
// SecureBytes: a fixed-size byte buffer for keys and other secrets. Its memory
// is wiped with OPENSSL_cleanse whenever it is dropped or overwritten, so a key
// does not linger in freed heap memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class SecureBytes {
  public:
    SecureBytes() = default;
    explicit SecureBytes(size_t size);
    explicit SecureBytes(std::span<const uint8_t> bytes);
    SecureBytes(const SecureBytes& other);
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(const SecureBytes& other);
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    ~SecureBytes();

    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const uint8_t> span() const { return {data_.get(), size_}; }

    // Constant-time comparison.
    bool operator==(const SecureBytes& other) const;

    // Wipes and frees the contents; the buffer becomes empty.
    void clear();

  private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};
