#pragma once
// SecretText: a password kept only while an operation needs it; its bytes are
// wiped when it is dropped.

#include <openssl/crypto.h>

#include <string>
#include <string_view>

class SecretText {
  public:
    explicit SecretText(std::string&& text) : text_(std::move(text)) {}
    ~SecretText() { OPENSSL_cleanse(text_.data(), text_.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    const std::string& text() const { return text_; }
    std::string_view view() const { return text_; }

  private:
    std::string text_;
};
