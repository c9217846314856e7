#pragma once
// One run of a people's subcommand against the real engine: it takes the
// vault folder (failing at once when another program holds it), turns the
// engine's asynchronous operations into waits on the main loop, and finds
// items by name.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/engine.h"
#include "platform/clipboard.h"

class LinuxEngine;
class PasswordSource;

class Session {
  public:
    // Waits for the stored sign-in to be read.
    explicit Session(std::map<std::string, std::string> environment);
    // Lets a sync that is still running finish, so its result reaches the
    // file, and a token being stored reach the keychain.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Engine& engine();
    LinuxEngine& app() { return *app_; }

    // Starts an asynchronous engine operation and runs the main loop until it
    // completes; its failure text is thrown as CliError.
    void wait(const std::function<void(Engine::Done)>& start);
    // Runs the main loop until no sync or keychain call is running.
    void settle();
    // Asks for the master password and unlocks the vault.
    void unlock(PasswordSource& passwords);
    // The one item whose id, title or issuer is `name`; CliError otherwise.
    nlohmann::json find(const std::string& name);

  private:
    void spin(const std::function<bool()>& done);

    // The command line has no clipboard: copies stay inside the process.
    platform::MemoryClipboard clipboard_;
    std::unique_ptr<LinuxEngine> app_;
};
