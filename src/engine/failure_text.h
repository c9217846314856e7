#pragma once
// The text a failure shows the user: a VaultError's message word for word,
// any other error's own description.

#include <exception>
#include <string>

inline std::string failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}
