#pragma once
// RealHub: the vault-hub program itself, serving plain HTTP on loopback from
// a fresh SQLite store of its own, for tests whose devices sync through the
// real server. Accounts are made as people make them: an invitation from the
// hub's administration command, then a registration.

#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "sync/hub_client.h"

class RealHub {
  public:
    // `program`: the path of vault-hub. Starts serving at once.
    explicit RealHub(std::string program);
    ~RealHub();
    RealHub(const RealHub&) = delete;
    RealHub& operator=(const RealHub&) = delete;

    // "http://127.0.0.1:PORT"; empty when it did not start.
    const std::string& url() const { return url_; }

    // The hub password of every account signUp makes.
    static constexpr const char* accountPassword = "hub password";
    // A new single-use invitation, from the hub's administration command.
    std::string invite() const;

    // Registers `login` (with a fixed hub password) and returns a client of
    // one device signed in to it, its account named as sign-in names it.
    std::unique_ptr<HubClient> signUp(const std::string& login) const;
    // Another device signing in to an account made by signUp.
    std::unique_ptr<HubClient> signIn(const std::string& login, const std::string& device) const;

    // Ends the process: every request after this finds no hub.
    void stop();

  private:
    std::string program_;
    TempFolder data_;
    std::unique_ptr<ChildProcess> process_;
    std::string url_;
};
