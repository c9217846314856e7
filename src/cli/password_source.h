#pragma once
// Where vault-cli takes secrets from: the terminal with echo off, or, for
// scripts, one line at a time from an open file descriptor (--password-fd).
// Secrets never reach stdout, argv or the environment.

#include <optional>
#include <string>

#include "vault/secret_text.h"

class PasswordSource {
  public:
    // `fd` none asks on the controlling terminal.
    explicit PasswordSource(std::optional<int> fd) : fd_(fd) {}

    // One line without its line break. Throws CliError when there is no
    // terminal to ask on, or the descriptor is closed or unreadable.
    SecretText ask(const std::string& prompt);
    // Asks twice on a terminal and fails when the two differ; reads once from a descriptor.
    SecretText askNew(const std::string& prompt);

  private:
    // The raw line, in a buffer reserved so it never reallocates; the callers
    // move it straight into a SecretText.
    std::string readFd();
    std::string readTerminal(const std::string& prompt);

    std::optional<int> fd_;
};
