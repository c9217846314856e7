#pragma once
// VaultError: the one error whose text reaches the user. It carries a fixed
// message, word for word, and every layer passes it through unchanged.

#include <stdexcept>
#include <string>

class VaultError : public std::runtime_error {
  public:
    explicit VaultError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};
