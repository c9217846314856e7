#pragma once
// BrowserConnection: everything the desktop app keeps for its browsers: the
// pairings, the public suffix list, and the socket vault-browser-host talks
// to, open while the "browser" setting allows it. The app supplies only the
// dialog that asks a person about a new browser.
//
// Thread rules: the main thread, which runs the default GLib main context.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "browser/app_socket.h"
#include "browser/browser_session.h"
#include "browser/pairings.h"
#include "browser/site_match.h"

namespace platform {
class Keychain;
class MainQueue;
}  // namespace platform

namespace browser {

class BrowserConnection {
  public:
    // The engine and the services outlive this object. `socket` is where to
    // listen (socketPath); empty for nowhere.
    BrowserConnection(Engine& engine, platform::Keychain& keychain, platform::MainQueue& queue,
                      std::filesystem::path socket, AskPairing askPairing);

    // Opens or closes the socket when the setting changed since the last
    // call; call after every engine change. Turning it off ends the browsers'
    // connections at once.
    void follow();
    bool listening() const { return socket_.listening(); }

    // The paired browsers as [{"id", "name", "added"}], and forgetting one.
    nlohmann::json browsers() const;
    void remove(const std::string& id);

  private:
    Engine& engine_;
    Pairings pairings_;
    SuffixList suffixes_;
    SessionServices services_;
    AppSocket socket_;
    std::optional<bool> applied_;
};

}  // namespace browser
