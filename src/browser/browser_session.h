#pragma once
// BrowserSession: the app's side of one connection from vault-browser-host,
// that is one extension in one browser. It answers the extension's messages
// from the engine and lets through only what the extension may see:
//
//   {"type":"host","browser":NAME}          sent first by the host, no answer
//   {"rid":N,"type":"hello"}                -> {"nonce":TEXT} for the proofs
//   {"rid":N,"type":"pair"}                 -> {"type":"code","code":TEXT} at
//       once, then, once the person answered the app's dialog,
//       {"type":"paired","pairing":ID,"key":BASE64} or the error "refused"
//   {"rid":N,"type":"request","pairing":ID,"counter":C,"body":TEXT,"proof":HEX}
//       with the body one of
//       {"op":"status"}                         -> {"locked":B}
//       {"op":"list","url":U}                   ->
//       {"items":[{"id","kind","title","user"}],"secure":B}
//       {"op":"fill","url":U,"id":I}            -> {"user","pass"}
//       {"op":"code","url":U,"id":I}            -> {"code"}
//       {"op":"check","url":U,"user","pass"}    -> {"known":B}
//       {"op":"save","url":U,"title","user","pass"} -> {"id","updated":B}
//
// Every answer carries the message's "rid" and either "result" or "error"
// (a short word: "locked", "unpaired", "keyring", "proof", "insecure", "not-found",
// "refused", "busy", "bad-request", "failed"). Passwords and codes leave only
// for one item of the tab's own site, on https or loopback, vault unlocked.
//
// Thread rules: the main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "browser/app_socket.h"
#include "platform/alive_guard.h"

class Engine;

namespace browser {

class Pairings;
class SuffixList;

// Shows the person which browser asks to pair and the code it shows;
// `answer` is called once, on the main thread, with their choice.
using AskPairing = std::function<void(const std::string& browser, const std::string& code,
                                      std::function<void(bool allowed)> answer)>;

// What every session shares; each outlives the sessions.
struct SessionServices {
    Engine& engine;
    Pairings& pairings;
    const SuffixList& suffixes;
    AskPairing askPairing;
};

class BrowserSession final : public AppSocket::Session {
  public:
    // `send` takes one answer's JSON text.
    BrowserSession(SessionServices& services, std::function<void(const std::string&)> send);
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // Handles one message's JSON text; never throws.
    void receive(std::string_view text) override;

  private:
    nlohmann::json request(const nlohmann::json& message);
    nlohmann::json run(const nlohmann::json& body);
    void pair(const nlohmann::json& rid);
    void answer(const nlohmann::json& rid, const char* key, const nlohmann::json& value);

    SessionServices& services_;
    std::function<void(const std::string&)> send_;
    std::string browser_ = "Browser";
    std::string nonce_;
    // The highest counter accepted on this connection.
    uint64_t counter_ = 0;
    bool first_ = true;
    bool pairing_ = false;
    platform::AliveGuard<BrowserSession> alive_{*this};
};

}  // namespace browser
