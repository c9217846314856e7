#include "hub/hub_service.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iostream>

#include <nlohmann/json.hpp>

#include "format/hub_wire.h"
#include "format/messages.h"
#include "format/outside_json.h"
#include "hub/body_rules.h"
#include "hub/push_reader.h"
#include "hub/secrets.h"

namespace hub {
namespace {

using nlohmann::json;

constexpr std::size_t maxLoginBytes = 254;
constexpr std::size_t maxKeyBytes = 512;
constexpr std::size_t maxDeviceBytes = 100;
constexpr std::size_t maxCodeBytes = 64;

HubResponse reply(int status, const json& body) {
    return {status, body.dump(), "application/json"};
}

HubResponse fail(int status, Message code, std::string_view detail = {}) {
    return reply(status, wire::encodeErrorReply(messageText(code, detail)));
}

HubResponse malformed() {
    return fail(400, Message::hubBadRequest);
}

// JSON deeper, or with more values, than any account request of the
// vault's client needs is refused before it is parsed into a tree.
constexpr int maxSmallValues = 64;

bool small(const std::string& text) {
    int depth = 0;
    int values = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > format::maximumJsonDepth || ++values > maxSmallValues) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        } else if ((c == ',' || c == ':') && ++values > maxSmallValues) {
            return false;
        }
    }
    return true;
}

std::optional<json> objectBody(const std::string& body) {
    if (!small(body)) {
        return std::nullopt;
    }
    json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

// A login or password: text of at least one and at most `max` bytes without
// control characters; none otherwise.
std::optional<std::string> credentialField(std::optional<std::string> text, std::size_t max) {
    if (!text || text->empty() || text->size() > max || hasControl(*text)) {
        return std::nullopt;
    }
    return text;
}

// An invite or code as typed or pasted: spaces, dashes and line breaks do
// not count (normalisedCode drops them).
std::optional<std::string> codeField(const std::optional<std::string>& code) {
    if (!code || code->size() > maxCodeBytes) {
        return std::nullopt;
    }
    return normalisedCode(*code);
}

// The device's name as shown to the administrator: cut on a character
// boundary, control characters dropped, "device" when none is given.
std::string deviceName(const std::optional<std::string>& given) {
    std::string name;
    if (given) {
        for (char c : *given) {
            if (!(static_cast<unsigned char>(c) < 0x20 || c == 0x7f)) {
                name += c;
            }
        }
    }
    if (name.size() > maxDeviceBytes) {
        std::size_t cut = maxDeviceBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return name.empty() ? "device" : name;
}

// A cursor is the last sequence number a device has seen, with the store's
// epoch above it; epoch 0 leaves it the plain number.
constexpr int seqBits = 40;
constexpr int64_t seqMask = (int64_t{1} << seqBits) - 1;

int64_t cursorOf(int64_t epoch, int64_t seq) {
    return ((epoch & epochMask) << seqBits) | seq;
}

// The part of a client's address that attempts are counted under: an IPv4
// address whole, an IPv6 address by its /64 (one subscriber's network, whose
// addresses are all theirs to take).
std::string countedAddress(const std::string& address) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) {
        return address;
    }
    std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

// Attempt counter keys: a newline cannot occur in a login or an address.
std::string addressKey(const std::string& address) {
    return "address\n" + countedAddress(address);
}

bool knownCollection(const std::string& name) {
    return std::find(collections.begin(), collections.end(), name) != collections.end();
}

}  // namespace

HubService::HubService(Store& store, HubLimits limits, IconSource icons,
                       std::function<int64_t()> clock)
    : store_(store),
      limits_(limits),
      icons_(std::move(icons)),
      now_(clock ? std::move(clock) : systemNow),
      hashKey_(hashAuthKey),
      decoyHash_(hashAuthKey(newToken())) {}

void HubService::setKeyHasher(std::function<std::string(std::string_view)> hasher) {
    hashKey_ = std::move(hasher);
}

int64_t HubService::systemNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HubResponse HubService::handle(const HubRequest& request) {
    try {
        if (request.body.size() > limits_.maxBodyBytes) {
            return fail(413, Message::hubRequestTooLarge);
        }
        return route(request);
    } catch (const std::exception& error) {
        // The message comes from the database or the system, never from a secret.
        std::cerr << "vault-hub: " << request.method << " " << request.path << ": " << error.what()
                  << std::endl;
        return fail(500, Message::hubFault);
    }
}

HubResponse HubService::route(const HubRequest& request) {
    const std::string& path = request.path;
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";
    const bool logout = path == wire::logoutRoute;
    if (path == wire::registerRoute || path == wire::loginRoute || path == wire::redeemRoute ||
        logout) {
        if (!post) {
            return fail(405, Message::hubPostOnly);
        }
        if (path == wire::registerRoute) {
            return registerAccount(request);
        }
        if (path == wire::loginRoute) {
            return login(request);
        }
        if (path == wire::redeemRoute) {
            return redeem(request);
        }
    }
    const bool sync = path.starts_with(wire::syncRoute);
    const bool icon = path.starts_with(wire::iconRoute);
    if (!logout && !sync && !icon) {
        return fail(404, Message::hubNoSuchAddress);
    }
    const auto owner = bearer(request);
    if (!owner) {
        return fail(401, Message::signInAgain);
    }
    if (logout) {
        store_.dropToken(digest(request.authorization.substr(wire::bearerPrefix.size())));
        return reply(200, json::object());
    }
    const std::string rest = path.substr(sync ? wire::syncRoute.size() : wire::iconRoute.size());
    if (icon) {
        return get ? this->icon(*owner, rest) : fail(405, Message::hubGetOnly);
    }
    if (!knownCollection(rest)) {
        return fail(404, Message::hubNoSuchCollection);
    }
    if (get) {
        return pull(*owner, rest, request);
    }
    if (post) {
        return push(*owner, rest, request);
    }
    return fail(405, Message::hubGetOrPostOnly);
}

bool HubService::acceptsToken(const std::string& authorization) {
    try {
        return bearer({"", "", {}, authorization, "", ""}).has_value();
    } catch (const std::exception&) {
        // A database fault is not a wrong token (401 would sign the device
        // out): the request goes on, and its handling reports the fault.
        return true;
    }
}

bool HubService::heldBack(const std::string& address) {
    return store_.attempts(addressKey(address), now_(), limits_.failureWindow.count()).count >=
           limits_.addressFailures;
}

void HubService::noteFailure(const std::string& address) {
    store_.countAttempt(addressKey(address), now_(), limits_.failureWindow.count());
}

HubResponse HubService::signedIn(int64_t accountId, const std::string& email,
                                 const std::string& device) {
    const std::string token = newToken();
    store_.addToken(digest(token), accountId, device, now_());
    return reply(200, wire::encodeAccountReply({token, email}));
}

HubResponse HubService::registerAccount(const HubRequest& request) {
    if (heldBack(request.remoteAddress)) {
        return fail(429, Message::tooManyAttempts);
    }
    const auto body = objectBody(request.body);
    if (!body) {
        return malformed();
    }
    wire::RegisterRequest given = wire::decodeRegisterRequest(*body);
    const auto login = credentialField(std::move(given.login), maxLoginBytes);
    const auto key = credentialField(std::move(given.password), maxKeyBytes);
    const auto invite = codeField(given.invite);
    if (!login || !key) {
        return malformed();
    }
    // The invite first: a wrong one costs no Argon2 work.
    const bool invited = invite && store_.hasInvite(digest(*invite), now_());
    int64_t accountId = 0;
    AccountRecord account{0, *login, *login, invited ? hashKey_(*key) : std::string()};
    const Registration outcome =
        invited ? store_.registerAccount(digest(*invite), account, now_(), accountId)
                : Registration::inviteRefused;
    if (outcome == Registration::inviteRefused) {
        noteFailure(request.remoteAddress);
        return fail(403, Message::wrongInvite);
    }
    if (outcome == Registration::loginTaken) {
        return fail(409, Message::loginTaken);
    }
    return signedIn(accountId, account.email, deviceName(given.device));
}

HubResponse HubService::login(const HubRequest& request) {
    const auto body = objectBody(request.body);
    if (!body) {
        return malformed();
    }
    wire::LoginRequest given = wire::decodeLoginRequest(*body);
    const auto login = credentialField(std::move(given.login), maxLoginBytes);
    const auto key = credentialField(std::move(given.password), maxKeyBytes);
    if (!login || !key) {
        return malformed();
    }
    const int64_t now = now_();
    const int64_t window = limits_.failureWindow.count();
    const std::string loginKey = "login\n" + *login;
    const std::string pairKey = loginKey + "\n" + countedAddress(request.remoteAddress);
    if (heldBack(request.remoteAddress)) {
        return fail(429, Message::tooManyAttempts);
    }
    const Attempts all = store_.attempts(loginKey, now, window);
    if (all.count >= limits_.loginUnderAttack) {
        const int64_t spacing = limits_.attackSpacing.count();
        if (store_.attempts(pairKey, now, window).count > 0) {
            // An address that failed this login tries again once per spacing.
            if (now - all.last < spacing) {
                return fail(429, Message::tooManyAttempts);
            }
        } else if (!request.waited) {
            // Any other waits for a turn: the guesses from many addresses
            // come one per spacing, and the owner's key is still checked.
            const auto turn =
                store_.takeTurn("turn\n" + *login, now, spacing, limits_.longestWait.count());
            if (!turn) {
                return fail(429, Message::tooManyAttempts);
            }
            if (*turn > now) {
                HubResponse later = fail(429, Message::tooManyAttempts);  // unless it waits
                later.retryIn = std::chrono::milliseconds(*turn - now);
                return later;
            }
        }
    }
    // Counted before the key is checked, so that concurrent guesses each
    // take one of the allowed attempts.
    if (store_.countAttempt(pairKey, now, window).count > limits_.loginFailures) {
        return fail(429, Message::tooManyAttempts);
    }
    const auto account = store_.account(*login);
    const bool match = verifyAuthKey(account ? account->authHash : decoyHash_, *key);
    if (!account || !match) {
        store_.countAttempt(loginKey, now, window);
        noteFailure(request.remoteAddress);
        return fail(401, Message::wrongLogin);
    }
    store_.clearAttempts(pairKey);
    return signedIn(account->id, account->email, deviceName(given.device));
}

HubResponse HubService::redeem(const HubRequest& request) {
    if (heldBack(request.remoteAddress)) {
        return fail(429, Message::tooManyAttempts);
    }
    const auto body = objectBody(request.body);
    if (!body) {
        return malformed();
    }
    const wire::RedeemRequest given = wire::decodeRedeemRequest(*body);
    const auto code = codeField(given.code);
    const auto account = code ? store_.takeCode(digest(*code), now_()) : std::nullopt;
    if (!account) {
        noteFailure(request.remoteAddress);
        return fail(401, Message::codeRejected);
    }
    return signedIn(account->id, account->email, deviceName(given.device));
}

std::optional<TokenOwner> HubService::bearer(const HubRequest& request) {
    const std::string_view prefix = wire::bearerPrefix;
    if (!request.authorization.starts_with(prefix) ||
        request.authorization.size() == prefix.size()) {
        return std::nullopt;
    }
    return store_.tokenOwner(digest(request.authorization.substr(prefix.size())), now_());
}

HubResponse HubService::pull(const TokenOwner& owner, const std::string& collection,
                             const HubRequest& request) {
    const std::optional<wire::PullQuery> query = wire::decodePullQuery(request.query);
    if (!query) {
        return malformed();
    }
    const int64_t since = query->since;
    const int64_t seen = query->seen;
    const int limit = static_cast<int>(
        std::clamp<int64_t>(query->limit.value_or(limits_.pageLimit), 1, limits_.pageLimit));
    auto basis = store_.cursorBasis(owner.accountId);
    if (!basis) {
        return fail(401, Message::signInAgain);  // the account is gone
    }
    // A cursor this store cannot have given out (it went back in time: a
    // restored backup) would skip every record numbered since below it: the
    // device starts over from 0 and is told so, to push again what the store
    // lost. A number above the account's last one starts a new epoch of the
    // account, so that its other devices start over too (and no other
    // account's). `seen`, the highest number the device was ever given,
    // tells the same once the restored store has numbered new records past
    // the device's cursor.
    int64_t sinceSeq = since & seqMask;
    bool startOver = false;
    if ((since != 0 && sinceSeq > basis->lastSeq) || seen > basis->lastSeq) {
        basis->epoch = store_.startAccountOver(owner.accountId, basis->accountEpoch);
        startOver = true;
    } else if (since != 0 && (since >> seqBits) != (basis->epoch & epochMask)) {
        startOver = true;
    }
    if (startOver) {
        sinceSeq = 0;
    }

    // From cursor 0 the header leads the first page of its collection, wherever its seq.
    std::optional<RemoteItem> header;
    if (sinceSeq == 0 && collection == headerCollection && limit > 1) {
        header = store_.record(owner.accountId, collection, headerRecordId);
    }
    bool more = false;
    const size_t headerBytes = header ? header->id.size() + header->blob.size() : 0;
    wire::PullPage page;
    page.items = store_.recordsAfter(owner.accountId, collection, sinceSeq,
                                     header ? limit - 1 : limit, header ? headerRecordId : "", more,
                                     limits_.pageBytes - std::min(headerBytes, limits_.pageBytes));
    int64_t cursor = sinceSeq;
    if (!page.items.empty()) {
        cursor = page.items.back().seq;
    } else if (header && !more) {
        cursor = std::max(cursor, header->seq);
    }
    if (header) {
        page.items.insert(page.items.begin(), std::move(*header));
    }
    page.cursor = cursorOf(basis->epoch, cursor);
    page.more = more;
    page.reset = startOver;
    return reply(200, wire::encodePullPage(std::move(page)));
}

HubResponse HubService::push(const TokenOwner& owner, const std::string& collection,
                             const HubRequest& request) {
    PushBody pushed =
        readPush(request.body, {limits_.maxRecordsPerPush, limits_.maxIdBytes, limits_.maxBlobBytes,
                                collection == headerCollection});
    switch (pushed.fault) {
        case PushBody::Fault::none:
            break;
        case PushBody::Fault::malformed:
            return malformed();
        case PushBody::Fault::tooManyRecords:
            return fail(413, Message::hubTooManyRecords, std::to_string(limits_.maxRecordsPerPush));
        case PushBody::Fault::recordTooLarge:
            return fail(413, Message::hubRecordTooLarge);
    }
    std::vector<RemoteItem>& items = pushed.items;
    const auto [seqs, full] =
        store_.push(owner.accountId, collection, items, limits_.accountQuotaBytes);
    if (full) {
        return fail(507, Message::hubAccountFull);
    }
    if (seqs.size() != items.size()) {
        return fail(401, Message::signInAgain);  // the account is gone
    }
    std::vector<::PushResult> results;
    results.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        results.push_back({std::move(items[i].id), seqs[i]});
    }
    return reply(200, wire::encodePushReply(std::move(results)));
}

HubResponse HubService::icon(const TokenOwner& owner, const std::string& domain) {
    auto found = icons_ && !domain.empty() ? icons_(owner.accountId, domain) : IconLookup{};
    if (found.busy) {
        return fail(503, Message::hubIconsBusy);
    }
    if (!found.icon) {
        return fail(404, Message::hubNoIcon);
    }
    return {200, std::move(found.icon->bytes), std::move(found.icon->type)};
}

}  // namespace hub
