#pragma once
// VaultError: the one error whose text reaches the user. It carries a code
// from the message catalogue, and the variable part of its words (a status,
// the hub's own text) beside it; every layer passes it through unchanged and
// decides by its code, never by its words.

#include <exception>
#include <stdexcept>
#include <string>

#include "format/messages.h"

class VaultError : public std::runtime_error {
  public:
    explicit VaultError(Message code, std::string detail = {})
        : std::runtime_error(messageText(code, detail)), code_(code), detail_(std::move(detail)) {}

    Message code() const { return code_; }
    const std::string& detail() const { return detail_; }
    // The words the user reads, as the catalogue gives them.
    std::string message() const { return what(); }

  private:
    Message code_;
    std::string detail_;
};

// What the user is told of any failure: a VaultError as it is, anything else
// (a fault in the program, memory exhausted) as Message::unexpected, so that
// no library's English description ever reaches the page or the terminal.
VaultError userFailure(std::exception_ptr failure);
