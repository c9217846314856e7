#include "browser/browser_connection.h"

#include <nlohmann/json.hpp>

#include "engine/engine.h"

namespace browser {

BrowserConnection::BrowserConnection(Engine& engine, platform::Keychain& keychain,
                                     platform::MainQueue& queue, std::filesystem::path socket,
                                     AskPairing askPairing)
    : engine_(engine),
      pairings_({[&engine] { return engine.settings().pairedBrowsers(); },
                 [&engine](const nlohmann::json& list) { engine.setPairedBrowsers(list); }},
                keychain, queue, engine.service()),
      services_{engine, pairings_, suffixes_, std::move(askPairing)},
      socket_(std::move(socket), [this](AppSocket::Send send) {
          return std::make_unique<BrowserSession>(services_, std::move(send));
      }) {
    pairings_.load();
}

void BrowserConnection::follow() {
    // Acts on a change of the setting only: a socket that could not be opened
    // (another app listens there) is not tried again on every state change.
    const bool wanted = engine_.settings().browserConnection();
    if (applied_ == wanted) {
        return;
    }
    applied_ = wanted;
    if (wanted) {
        socket_.open();
    } else {
        socket_.close();
    }
}

nlohmann::json BrowserConnection::browsers() const {
    auto list = nlohmann::json::array();
    for (const auto& browser : pairings_.list()) {
        list.push_back({{"id", browser.id}, {"name", browser.name}, {"added", browser.added}});
    }
    return list;
}

void BrowserConnection::remove(const std::string& id) {
    pairings_.remove(id);
}

}  // namespace browser
