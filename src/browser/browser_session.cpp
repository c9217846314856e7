/*
 * Answers one extension's JSON messages. `receive` sorts them by type; a request passes the key,
 * counter and proof checks in `request` before `run` looks at its body and asks the engine. Below
 * `receive`, a step that cannot go on throws a `Refusal`, whose word becomes the error answer.
 * Pairing runs apart from this: `pair` sends a code at once and finishes later, in callbacks that
 * the dialog and then the key storage call. The nonce, the counter and the pairing flag last as
 * long as the session.
 */
#include "browser/browser_session.h"

#include <nlohmann/json.hpp>

#include "browser/pairings.h"
#include "browser/proof.h"
#include "browser/site_match.h"
#include "engine/engine.h"
#include "format/base64.h"
#include "format/hex.h"
#include "format/vault_item.h"
#include "platform/random_bytes.h"
#include "vault/crypto.h"
#include "vault/vault_error.h"

namespace browser {
namespace {

using nlohmann::json;

// An answer of the kind the extension tells apart.
struct Refusal {
    // Sent as it stands as the "error" value, so it must be one of the words the extension knows.
    const char* word;
};

// A missing key and a value of another type both read as the empty string, so callers need only
// test for empty.
std::string text(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A six-digit code, grouped as people read it out.
std::string pairingCode() {
    // Four bytes make one 32-bit number, and its last six decimal digits are the code. For
    // example, 4000001234 leaves 1234, which is padded to "001234" and shown as "001 234".
    auto bytes = platform::randomBytes(4);
    uint32_t number = 0;
    for (uint8_t byte : bytes) {
        number = number << 8 | byte;
    }
    std::string digits = std::to_string(number % 1000000);
    digits.insert(0, 6 - digits.size(), '0');
    return digits.substr(0, 3) + " " + digits.substr(3);
}

Site tabOf(const json& body) {
    auto site = tabSite(text(body, "url"));
    if (!site) {
        throw Refusal{"bad-request"};
    }
    return *site;
}

// Whether a vault item belongs to the tab's site, for the kinds offered.
bool matches(const SuffixList& suffixes, const ListedItem& item, const Site& tab) {
    // A saved address decides alone: if it cannot be read or names another site, the issuer is not
    // tried. Only a code item without an address falls back on its issuer; a login without one
    // never matches.
    const std::string type = item.field(format::item::typeKey);
    if (type != format::item::loginType && type != format::item::codeType) {
        return false;
    }
    const std::string url = item.field(format::item::urlKey);
    if (!url.empty()) {
        auto saved = savedSite(url);
        return saved && sameSite(suffixes, *saved, tab);
    }
    return type == format::item::codeType &&
           issuerNamesSite(suffixes, item.field(format::item::issuerKey), tab);
}

}  // namespace

BrowserSession::BrowserSession(SessionServices& services,
                               std::function<void(const std::string&)> send)
    : services_(services),
      send_(std::move(send)),
      nonce_(format::lowerHex(platform::randomBytes(16))) {}

// Vault fields may hold bytes that are not valid UTF-8, on which a plain `dump` throws. The
// replace handler puts a substitute character there, so the answer still goes out.
void BrowserSession::answer(const json& rid, const char* key, const json& value) {
    send_(json{{"rid", rid}, {key, value}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

void BrowserSession::receive(std::string_view message) {
    const json parsed = json::parse(message, nullptr, false);
    // Cleared before the message is looked at, so even a malformed first message uses up the one
    // chance to name the browser.
    const bool first = first_;
    first_ = false;
    if (!parsed.is_object()) {
        return;
    }
    const json rid = parsed.value("rid", json());
    const std::string type = text(parsed, "type");
    if (type == "host") {
        // Only the host's own first message names the browser.
        if (auto name = text(parsed, "browser"); first && !name.empty() && name.size() <= 100) {
            browser_ = name;
        }
    } else if (type == "hello") {
        answer(rid, "result", {{"nonce", nonce_}});
    } else if (type == "pair") {
        pair(rid);
    } else if (type == "request") {
        // `request` finishes before `answer` is called, so a refusal thrown in it leads to an
        // error answer instead of a result, not after one.
        try {
            answer(rid, "result", request(parsed));
        } catch (const Refusal& refusal) {
            answer(rid, "error", refusal.word);
        } catch (...) {
            answer(rid, "error", "failed");
        }
    } else {
        answer(rid, "error", "bad-request");
    }
}

json BrowserSession::request(const json& message) {
    const std::string pairing = text(message, "pairing");
    const SecureBytes* key = services_.pairings.key(pairing);
    if (!key) {
        // A listed browser whose key the keychain has not given (yet) stays
        // paired: only a browser nobody lists must pair again.
        throw Refusal{services_.pairings.listed(pairing) ? "keyring" : "unpaired"};
    }
    auto counter = message.find("counter");
    // Negative, fractional and text counters are refused here, before the value is read as
    // `uint64_t`.
    if (counter == message.end() || !counter->is_number_unsigned()) {
        throw Refusal{"bad-request"};
    }
    const auto value = counter->get<uint64_t>();
    const std::string body = text(message, "body");
    // Gaps are allowed, repeats are not: after 5, a 9 is accepted, and then everything up to 9 is
    // refused. As `counter_` starts at 0, the first request needs at least 1.
    if (value <= counter_ || !proofMatches(*key, nonce_, value, body, text(message, "proof"))) {
        throw Refusal{"proof"};
    }
    // Raised only after the proof matched, so a message with a wrong proof cannot push the counter
    // up. It is raised before the body is run, so a request that fails later has still used its
    // number.
    counter_ = value;
    const json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_object()) {
        throw Refusal{"bad-request"};
    }
    return run(parsed);
}

json BrowserSession::run(const json& body) {
    Engine& engine = services_.engine;
    const SuffixList& suffixes = services_.suffixes;
    const std::string op = text(body, "op");
    // Having no vault counts as locked, and the order keeps `locked` from being asked without one.
    const bool locked = !engine.hasVault() || engine.locked();
    if (op == "status") {
        return {{"locked", locked}};
    }
    if (op != "list" && op != "fill" && op != "code" && op != "check" && op != "save") {
        throw Refusal{"bad-request"};
    }
    // Read before the lock is tested, so a bad address gives "bad-request" even while the vault is
    // locked.
    const Site tab = tabOf(body);
    if (locked) {
        throw Refusal{"locked"};
    }
    const auto items = engine.items();
    if (op == "list") {
        auto found = json::array();
        for (const auto& item : items) {
            if (matches(suffixes, item, tab)) {
                // `matches` lets through only logins and codes, so whatever is not a login here is
                // a code.
                const bool login = item.field(format::item::typeKey) == format::item::loginType;
                found.push_back({{"id", item.id()},
                                 {"kind", login ? "login" : "code"},
                                 {"title", item.field(login ? format::item::titleKey
                                                            : format::item::issuerKey)},
                                 {"user", item.field(login ? format::item::userKey
                                                           : format::item::accountKey)}});
            }
        }
        return {{"items", found}, {"secure", secretsAllowed(tab)}};
    }
    // Listing is answered on any tab, with "secure" telling whether the other operations would get
    // past this point. From here on passwords and codes are handled.
    if (!secretsAllowed(tab)) {
        throw Refusal{"insecure"};
    }
    if (op == "fill" || op == "code") {
        const std::string id = text(body, "id");
        for (const auto& item : items) {
            // The id alone is not enough. An id that belongs to another site's item ends in
            // "not-found", just like an unknown one.
            if (item.id() != id || !matches(suffixes, item, tab)) {
                continue;
            }
            const bool login = item.field(format::item::typeKey) == format::item::loginType;
            if (op == "fill" && login) {
                engine.touch();
                return {{"user", item.field(format::item::userKey)},
                        {"pass", item.field(format::item::passwordKey)}};
            }
            // The codes are asked for only when the operation is "code" and the item is one. A
            // "fill" on a code item, or a "code" on a login, loops over an empty list and ends in
            // "not-found".
            for (const auto& code :
                 op == "code" && !login ? engine.codes() : std::vector<CurrentCode>()) {
                if (code.id == id) {
                    engine.touch();
                    // A "copy" that is present but not a boolean makes `value` throw, which
                    // `receive` answers with "failed".
                    if (body.value("copy", false)) {
                        // On the clipboard as the app's own copies go: marked
                        // concealed and cleared after the app's delay. The
                        // code itself never reaches the browser.
                        engine.copy(code.code, true);
                        return {{"copied", true}, {"remaining", code.remaining}};
                    }
                    return {{"code", code.code}, {"remaining", code.remaining}};
                }
            }
        }
        throw Refusal{"not-found"};
    }
    const std::string user = text(body, "user");
    const std::string pass = text(body, "pass");
    // Both remaining operations, "check" and "save", need a password. An empty user name is
    // allowed and matches a login saved without one.
    if (pass.empty()) {
        throw Refusal{"bad-request"};
    }
    // The first login with this user name on this site. It decides "known" for a check, and for a
    // save whether an item is changed or added.
    const ListedItem* same = nullptr;
    for (const auto& item : items) {
        if (item.field(format::item::typeKey) == format::item::loginType &&
            item.field(format::item::userKey) == user && matches(suffixes, item, tab)) {
            same = &item;
            break;
        }
    }
    if (op == "check") {
        return {{"known", same && same->field(format::item::passwordKey) == pass}};
    }
    engine.touch();
    if (same) {
        // Starts from the whole stored item and replaces only the password, so title, notes and
        // saved address keep their values.
        json changed = same->value();
        changed[format::item::passwordKey] = pass;
        return {{"id", engine.save(std::move(changed))}, {"updated", true}};
    }
    std::string origin = tab.scheme + "://" + tab.host;
    if (tab.port) {
        origin += ":" + std::to_string(*tab.port);
    }
    std::string title = text(body, "title");
    json added = format::item::login({.title = title.empty() ? tab.host : title,
                                      .user = user,
                                      .password = pass,
                                      .url = origin,
                                      .notes = ""});
    return {{"id", engine.save(std::move(added))}, {"updated", false}};
}

// One pairing at a time per session. `pairing_` stays set from here until the person refuses or
// the key storage has answered, and each of those ends must clear it, or later attempts would get
// "busy".
void BrowserSession::pair(const json& rid) {
    if (pairing_) {
        answer(rid, "error", "busy");
        return;
    }
    pairing_ = true;
    const std::string code = pairingCode();
    // Sent before the dialog is asked for, so the extension can show the code while the person
    // compares the two.
    send_(json{{"rid", rid}, {"type", "code"}, {"code", code}}.dump());
    // The answer may come after this session is gone, so the callback is bound to `alive_` and
    // works on `self`. It copies `rid`, because the reference points to a local of `receive`.
    services_.askPairing(browser_, code, alive_.bind([rid](BrowserSession& self, bool allowed) {
        if (!allowed) {
            self.pairing_ = false;
            self.answer(rid, "error", "refused");
            return;
        }
        self.services_.pairings.add(
            self.browser_, self.alive_.bind([rid](BrowserSession& self,
                                                  const std::optional<PairedBrowser>& browser,
                                                  const SecureBytes& key) {
                self.pairing_ = false;
                if (!browser) {
                    self.answer(rid, "error", "failed");
                    return;
                }
                self.send_(
                    json{{"rid", rid},
                         {"type", "paired"},
                         {"result", {{"pairing", browser->id}, {"key", base64Encode(key.span())}}}}
                        .dump());
            }));
    }));
}

}  // namespace browser
