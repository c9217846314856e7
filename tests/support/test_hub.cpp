/*
 * Runs an HTTP or HTTPS server on a background thread and answers from in-memory maps guarded by
 * one mutex. A request enters handle, which logs it, picks a matching script and waits out the
 * delay; without a script it takes the lock again and calls route, which leads to sign-in, icon,
 * logout, pull or push. Pull and push work on per-account collections ordered by a sequence number
 * that grows with each store. Test-side calls such as put, script and records use the same state
 * under the same mutex.
 */
#include "support/test_hub.h"

#include <httplib.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "support/test_tls.h"

namespace testhub {
namespace {

using nlohmann::json;

// Two indexes over the same records: bySeq orders them by last change, seqOf gives an id's current
// seq. They must change together, since pull looks up a seq from seqOf in bySeq with at().
struct Collection {
    std::map<int64_t, RemoteItem> bySeq;
    std::unordered_map<std::string, int64_t> seqOf;
};

struct Account {
    std::string password;
    std::string email;
    std::map<std::string, Collection> collections;
    // Shared by the account's collections, so the seqs inside one collection can have gaps.
    int64_t lastSeq = 0;

    // Drops the id's old entry and adds the item again under a new seq, so a changed record moves
    // to the end and clients with an older cursor see it. With a at 1 and b at 2, storing a again
    // leaves b at 2 and a at 3.
    int64_t store(const std::string& collection, RemoteItem item) {
        Collection& records = collections[collection];
        if (auto old = records.seqOf.find(item.id); old != records.seqOf.end()) {
            records.bySeq.erase(old->second);
        }
        item.seq = ++lastSeq;
        // Done before the item is moved away, because it still reads item.id.
        records.seqOf[item.id] = item.seq;
        records.bySeq[item.seq] = std::move(item);
        return lastSeq;
    }
};

struct Script {
    std::string method;
    std::string path;
    int status;
    std::string body;
    int remaining;     // 0 = always
    size_t large = 0;  // when set, the reply is this many bytes, made as it is sent
};

// A pull reply padded to exactly `size` bytes, written piece by piece so that
// even a reply larger than memory costs nothing to serve.
void largeReply(httplib::Response& response, size_t size) {
    // The head is 43 bytes and the tail 2. For size 100, bytes 0 to 42 are the head, 43 to 97 are
    // filler and 98 to 99 close the text and the object.
    static const std::string head = R"({"items":[],"cursor":1,"more":false,"pad":")";
    static const std::string tail = R"("})";
    response.status = 200;
    response.set_content_provider(size, "application/json",
                                  [size](size_t offset, size_t length, httplib::DataSink& sink) {
                                      // Makes at most 65536 bytes per call; httplib calls again
                                      // with the next offset until the full size is sent.
                                      const size_t end = offset + std::min<size_t>(length, 1 << 16);
                                      const size_t tailStart = size - tail.size();
                                      std::string piece(end - offset, 'x');
                                      // Copies just the part of the head that falls in this piece;
                                      // once offset is past the head the loop does not run. The
                                      // tail loop below works the same way from the other end.
                                      for (size_t i = offset; i < std::min(end, head.size()); ++i) {
                                          piece[i - offset] = head[i];
                                      }
                                      for (size_t i = std::max(offset, tailStart); i < end; ++i) {
                                          piece[i - offset] = tail[i - tailStart];
                                      }
                                      return sink.write(piece.data(), piece.size());
                                  });
}

// Writes two digits per byte, high half first, so 16 bytes give 32 characters.
std::string randomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : raw) {
        text += hex[byte >> 4];
        text += hex[byte & 0x0f];
    }
    return text;
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A missing, non-numeric or out-of-range value gives the fallback. stoll stops at the first
// non-digit, so "12abc" reads as 12.
int64_t numberParam(const httplib::Request& request, const char* name, int64_t fallback) {
    if (!request.has_param(name)) {
        return fallback;
    }
    try {
        return std::stoll(request.get_param_value(name));
    } catch (const std::exception&) {
        return fallback;
    }
}

void reply(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

void fail(httplib::Response& response, int status, const std::string& message) {
    reply(response, status, json{{"error", message}});
}

}  // namespace

struct TestHub::State {
    Options options;
    // Null for a plain hub. It owns the CA file on disk, so it has to live as long as clients use
    // that path.
    std::unique_ptr<testtls::Identity> identity;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    // Guards the members declared below it. Those above are set up by the constructor and read
    // without the lock.
    mutable std::mutex mutex;
    std::map<std::string, Account> accounts;
    std::map<std::string, std::string> tokens;  // token -> login
    std::set<std::string> invites;
    std::map<std::string, std::string> codes;  // one-time code -> login
    std::map<std::string, std::string> icons;
    std::vector<Script> scripts;
    bool keepMore = false;
    std::chrono::milliseconds delay{0};
    std::vector<Received> log;

    // The caller must hold the mutex; it is not recursive, so locking here as well would deadlock.
    std::string newToken(const std::string& login) {
        std::string token = randomHex(16);
        tokens[token] = login;
        return token;
    }

    void handle(const httplib::Request& request, httplib::Response& response);
    void route(const httplib::Request& request, httplib::Response& response);
    void signIn(const std::string& login, httplib::Response& response);
    Account* authorised(const httplib::Request& request);
    void pull(Account& account, const std::string& collection, const httplib::Request& request,
              httplib::Response& response);
    void push(Account& account, const std::string& collection, const json& body,
              httplib::Response& response);
};

// Runs on a worker thread. The lock is held while logging and choosing a script, released for the
// wait, and taken again for route, so a slow reply does not block other requests or the test.
void TestHub::State::handle(const httplib::Request& request, httplib::Response& response) {
    Received entry{request.method, request.target, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) {
        // Headers httplib adds itself on the server side are not the client's.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT") {
            // A header sent twice shares one key, and the value read last stays.
            entry.headers[lower(name)] = value;
        }
    }
    std::optional<Script> scripted;
    std::chrono::milliseconds wait;
    {
        std::lock_guard lock(mutex);
        // Logged before the wait, so a test can already see a request whose reply is still held
        // back.
        log.push_back(std::move(entry));
        wait = delay;
        // The earliest script that matches wins; a later one for the same route is reached once
        // the earlier is used up or cleared.
        for (auto it = scripts.begin(); it != scripts.end(); ++it) {
            if (it->method == request.method && it->path == request.path) {
                // Copied, because the entry may be erased just below and the lock is gone by the
                // time the reply is written.
                scripted = *it;
                // With remaining 2, the first use leaves 1 and the second reaches 0 and erases the
                // script. One that starts at 0 is not counted down and stays. The break after it
                // matters, as erase invalidates the iterator.
                if (it->remaining > 0 && --it->remaining == 0) {
                    scripts.erase(it);
                }
                break;
            }
        }
    }
    if (wait.count() > 0) {
        std::this_thread::sleep_for(wait);
    }
    if (scripted && scripted->large > 0) {
        return largeReply(response, scripted->large);
    }
    if (scripted) {
        response.status = scripted->status;
        response.set_content(scripted->body, "application/json");
        return;
    }
    std::lock_guard lock(mutex);
    route(request, response);
}

// The account must exist, since at() throws otherwise; the branches of route check or create it
// first.
void TestHub::State::signIn(const std::string& login, httplib::Response& response) {
    const Account& account = accounts.at(login);
    reply(response, 200, json{{"token", newToken(login)}, {"email", account.email}});
}

// Returns null unless the header starts with the prefix and the token is known. The pointer leads
// into the accounts map, so use it only while the mutex is held.
Account* TestHub::State::authorised(const httplib::Request& request) {
    static const std::string prefix = "Bearer ";
    const std::string header = request.get_header_value("Authorization");
    if (header.compare(0, prefix.size(), prefix) != 0) {
        return nullptr;
    }
    auto token = tokens.find(header.substr(prefix.size()));
    return token == tokens.end() ? nullptr : &accounts.at(token->second);
}

// Called with the mutex held, so a request's checks and changes happen as one step.
void TestHub::State::route(const httplib::Request& request, httplib::Response& response) {
    const std::string& path = request.path;
    const bool post = request.method == "POST";
    // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
    // becomes an empty one. Bad input then fails the ordinary field checks.
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        body = json::object();
    }
    // A missing field and one that is not a string both read as empty text.
    auto text = [&](const char* key) {
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };

    if (post && path == "/v1/auth/register") {
        const std::string login = text("login");
        if (invites.count(text("invite")) == 0) {
            return fail(response, 403, "invite refused");
        }
        if (login.empty() || accounts.count(login) != 0) {
            return fail(response, 409, "login taken");
        }
        // Spent only after the login is accepted, so a refused login leaves the invite usable.
        invites.erase(text("invite"));
        accounts[login] = Account{text("password"), login, {}, 0};
        return signIn(login, response);
    }
    if (post && path == "/v1/auth/login") {
        auto account = accounts.find(text("login"));
        if (account == accounts.end() || account->second.password != text("password")) {
            return fail(response, 401, "wrong login or password");
        }
        return signIn(account->first, response);
    }
    if (post && path == "/v1/auth/redeem") {
        auto code = codes.find(text("code"));
        // A code whose account does not exist yet is refused but kept, so it works once the login
        // has registered.
        if (code == codes.end() || accounts.count(code->second) == 0) {
            return fail(response, 401, "wrong code");
        }
        // Copied before erase, which destroys the string that the iterator points to.
        const std::string login = code->second;
        codes.erase(code);
        return signIn(login, response);
    }
    // rfind with position 0 tests for a prefix; 9 is the length of "/v1/icon/", and of "/v1/sync/"
    // further down.
    if (request.method == "GET" && path.rfind("/v1/icon/", 0) == 0) {
        auto icon = icons.find(path.substr(9));
        if (icon == icons.end()) {
            return fail(response, 404, "no icon");
        }
        response.status = 200;
        response.set_content(icon->second, "image/png");
        return;
    }
    if (post && path == "/v1/logout") {
        const std::string header = request.get_header_value("Authorization");
        // 7 is the length of "Bearer ". An unknown token still gets 200, and other tokens of the
        // same login stay valid.
        if (header.size() > 7) {
            tokens.erase(header.substr(7));
        }
        return reply(response, 200, json::object());
    }
    // The size check demands a collection name. The token is checked before the method, so an
    // unsupported method gets 401 without a valid token and 404 with one.
    if (path.rfind("/v1/sync/", 0) == 0 && path.size() > 9) {
        Account* account = authorised(request);
        if (account == nullptr) {
            return fail(response, 401, "unauthorised");
        }
        const std::string collection = path.substr(9);
        if (request.method == "GET") {
            return pull(*account, collection, request, response);
        }
        if (post) {
            return push(*account, collection, body, response);
        }
    }
    fail(response, 404, "not found");
}

void TestHub::State::pull(Account& account, const std::string& collection,
                          const httplib::Request& request, httplib::Response& response) {
    const int64_t since = numberParam(request, "since", 0);
    // A limit of 0 becomes 1 and 5000 becomes 1000.
    const auto limit =
        static_cast<size_t>(std::clamp<int64_t>(numberParam(request, "limit", 500), 1, 1000));
    // Indexing creates an empty collection on first use, so an unknown name gives an empty page,
    // not an error.
    const Collection& records = account.collections[collection];

    std::vector<RemoteItem> walked;
    // Starts strictly after since, so a client can send back the last cursor without getting that
    // record twice.
    for (auto it = records.bySeq.upper_bound(since);
         it != records.bySeq.end() && walked.size() < limit; ++it) {
        walked.push_back(it->second);
    }
    // The header comes within the first page from cursor 0, wherever its seq.
    std::optional<RemoteItem> header;
    if (since == 0 && collection == "vault") {
        auto meta = records.seqOf.find(wire::headerId);
        const bool inPage = std::any_of(walked.begin(), walked.end(),
                                        [](const auto& item) { return item.id == wire::headerId; });
        if (meta != records.seqOf.end() && !inPage) {
            header = records.bySeq.at(meta->second);
            // Makes room for the header within the limit. With limit 2 and a at 1, b at 2, header
            // at 5, the page is header and a, with cursor 1; the next pull returns b, and the
            // header again in its own place.
            if (walked.size() == limit) {
                walked.pop_back();
            }
        }
    }
    wire::PullReply page;
    // Taken from the walked records, not from the added header: in that example a cursor of 5
    // would skip b for good. An empty walk gives since back unchanged.
    page.cursor = walked.empty() ? since : walked.back().seq;
    if (header) {
        page.items.push_back(*header);
    }
    page.items.insert(page.items.end(), walked.begin(), walked.end());
    page.more = keepMore || records.bySeq.upper_bound(page.cursor) != records.bySeq.end();
    reply(response, 200, wire::writePullReply(page));
}

// Stores the items in order and answers with one id and seq for each stored one. Items without an
// id are skipped, and a body without an items array gets 200 with no results.
void TestHub::State::push(Account& account, const std::string& collection, const json& body,
                          httplib::Response& response) {
    std::vector<wire::PushResult> results;
    auto items = body.find("items");
    if (items != body.end() && items->is_array()) {
        for (const auto& object : *items) {
            RemoteItem item = wire::readPushed(object);
            if (item.id.empty()) {
                continue;
            }
            // Copied first, because the item itself is moved into the store.
            std::string id = item.id;
            results.push_back({std::move(id), account.store(collection, std::move(item))});
        }
    }
    reply(response, 200, wire::writePushReply(results));
}

TestHub::TestHub(Options options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.options = std::move(options);
    if (s.options.tls) {
        s.identity = std::make_unique<testtls::Identity>(s.options.hostNames);
        s.server = s.identity->makeServer();
    } else {
        s.server = std::make_unique<httplib::Server>();
    }
    // Eight workers let requests overlap, so one held by the delay does not stall the rest.
    // httplib takes ownership of the pool.
    s.server->new_task_queue = [] { return new httplib::ThreadPool(8); };
    s.server->set_tcp_nodelay(true);  // else each reply waits out a delayed ACK
    auto handler = [&s](const httplib::Request& request, httplib::Response& response) {
        s.handle(request, response);
    };
    // The catch-all patterns bring unknown paths to handle too, so they are logged and can be
    // scripted.
    s.server->Get(".*", handler);
    s.server->Post(".*", handler);
    s.server->Put(".*", handler);
    s.server->Delete(".*", handler);
    // The system picks a free port, so several hubs can run side by side.
    s.port = s.server->bind_to_any_port("127.0.0.1");
    if (s.port <= 0) {
        throw std::runtime_error("test hub: cannot bind");
    }
    s.thread = std::thread([&s] { s.server->listen_after_bind(); });
    // Returning earlier would let a quick destructor call stop() before the server runs, leaving
    // join() waiting on a server that then starts.
    while (!s.server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The thread must end before state_ is freed, since the handlers hold a reference to it.
TestHub::~TestHub() {
    state_->server->stop();
    state_->thread.join();
}

int TestHub::port() const {
    return state_->port;
}

std::string TestHub::url() const {
    return std::string(state_->options.tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(state_->port);
}

std::string TestHub::fingerprint() const {
    return state_->identity ? state_->identity->fingerprint() : std::string();
}

std::string TestHub::caFile() const {
    return state_->identity ? state_->identity->caFile() : std::string();
}

void TestHub::addInvite(const std::string& code) {
    std::lock_guard lock(state_->mutex);
    state_->invites.insert(code);
}

// An existing login is replaced: its records are gone and seqs start again from 1, while its old
// tokens now lead to the new account.
std::string TestHub::addAccount(const std::string& login, const std::string& password,
                                const std::string& email) {
    std::lock_guard lock(state_->mutex);
    state_->accounts[login] = Account{password, email.empty() ? login : email, {}, 0};
    return state_->newToken(login);
}

std::string TestHub::issueToken(const std::string& login) {
    std::lock_guard lock(state_->mutex);
    // Called for its exception: an unknown login throws here instead of getting a token that
    // authorised could not resolve.
    state_->accounts.at(login);
    return state_->newToken(login);
}

void TestHub::addCode(const std::string& code, const std::string& login) {
    std::lock_guard lock(state_->mutex);
    state_->codes[code] = login;
}

void TestHub::revokeTokens() {
    std::lock_guard lock(state_->mutex);
    state_->tokens.clear();
}

int64_t TestHub::put(const std::string& login, const std::string& collection, RemoteItem item) {
    std::lock_guard lock(state_->mutex);
    return state_->accounts.at(login).store(collection, std::move(item));
}

std::vector<RemoteItem> TestHub::records(const std::string& login,
                                         const std::string& collection) const {
    std::lock_guard lock(state_->mutex);
    std::vector<RemoteItem> list;
    const Account& account = state_->accounts.at(login);
    // Uses find because a const map cannot be indexed. An unknown collection gives an empty list,
    // an unknown login throws.
    if (auto records = account.collections.find(collection); records != account.collections.end()) {
        for (const auto& [seq, item] : records->second.bySeq) {
            list.push_back(item);
        }
    }
    return list;
}

void TestHub::setIcon(const std::string& domain, const std::string& bytes) {
    std::lock_guard lock(state_->mutex);
    state_->icons[domain] = bytes;
}

void TestHub::script(const std::string& method, const std::string& path, int status,
                     const std::string& body, int times) {
    std::lock_guard lock(state_->mutex);
    state_->scripts.push_back({method, path, status, body, times});
}

void TestHub::scriptLarge(const std::string& method, const std::string& path, size_t bytes,
                          int times) {
    std::lock_guard lock(state_->mutex);
    // handle checks large first, so the status and body here go unused unless bytes is 0, which
    // gives a plain 200 with an empty body.
    state_->scripts.push_back({method, path, 200, {}, times, bytes});
}

void TestHub::clearScripts() {
    std::lock_guard lock(state_->mutex);
    state_->scripts.clear();
}

void TestHub::keepMore(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->keepMore = on;
}

void TestHub::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->delay = delay;
}

std::vector<Received> TestHub::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// Compares the path without its query; an empty prefix counts every request with that method.
size_t TestHub::receivedCount(const std::string& method, const std::string& pathPrefix) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<size_t>(
        std::count_if(state_->log.begin(), state_->log.end(), [&](const Received& entry) {
            return entry.method == method && entry.path.rfind(pathPrefix, 0) == 0;
        }));
}

void TestHub::clearReceived() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

}  // namespace testhub
