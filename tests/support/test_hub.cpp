/*
 * Serves the real hub service over HTTP or HTTPS on loopback, with its store in a temporary
 * folder. Each request is logged, then answered by the first script that matches it, or else by
 * the service. Calls that prepare or inspect accounts and records go straight to the store, past
 * log and scripts. The server's worker threads and the test's thread share the log, scripts,
 * icons, delay and waiting codes, so these are used only under the state's mutex.
 */
#include "support/test_hub.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "format/hub_wire.h"
#include "hub/hub_service.h"
#include "hub/open_store.h"
#include "hub/secrets.h"
#include "support/temp_folder.h"
#include "support/test_tls.h"

namespace testhub {
namespace {

// Half the range, which leaves room to add a span of time without overflow.
constexpr int64_t farFuture = INT64_MAX / 2;

// A canned reply to requests with exactly this method and path; the query string plays no part in
// the match.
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
    // Head and tail take 43 and 2 bytes, so a size of 45 or more gives whole JSON.
    static const std::string head = R"({"items":[],"cursor":1,"more":false,"pad":")";
    static const std::string tail = R"("})";
    response.status = 200;
    response.set_content_provider(size, "application/json",
                                  [size](size_t offset, size_t length, httplib::DataSink& sink) {
                                      // At most 64 KiB a call; httplib asks again from the new
                                      // offset until the whole size is sent.
                                      const size_t end = offset + std::min<size_t>(length, 1 << 16);
                                      // Each piece is all padding at first, then gets the bytes of
                                      // head and tail that fall inside it. For a size of 200000
                                      // the pieces start at 0, 65536, 131072 and 196608: the first
                                      // gets the head, the last gets the tail at 199998, and the
                                      // loops do nothing for the two between.
                                      const size_t tailStart = size - tail.size();
                                      std::string piece(end - offset, 'x');
                                      for (size_t i = offset; i < std::min(end, head.size()); ++i) {
                                          piece[i - offset] = head[i];
                                      }
                                      for (size_t i = std::max(offset, tailStart); i < end; ++i) {
                                          piece[i - offset] = tail[i - tailStart];
                                      }
                                      return sink.write(piece.data(), piece.size());
                                  });
}

std::string lower(std::string text) {
    // Through unsigned char, because tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Members are destroyed in reverse order, so their order here matters: the server goes before the
// service, the service before the store it was built on, and the store before the folder that
// holds its file.
struct TestHub::State {
    Options options;
    TempFolder folder;
    std::unique_ptr<hub::Store> store;
    std::unique_ptr<hub::HubService> service;
    std::unique_ptr<testtls::Identity> identity;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    // Guards the members below it. The store and the service are called without it as well.
    mutable std::mutex mutex;
    std::map<std::string, std::string> icons;
    // One-time codes for logins that have no account yet: given to the
    // store once the account is registered.
    std::map<std::string, std::string> pendingCodes;  // code -> login
    std::vector<Script> scripts;
    bool keepMore = false;
    std::chrono::milliseconds delay{0};
    std::vector<Received> log;

    // Throws for an unknown login, so a mistyped name in a test shows at once.
    int64_t accountId(const std::string& login) const {
        auto account = store->account(login);
        if (!account) {
            throw std::out_of_range("test hub: no account " + login);
        }
        return account->id;
    }

    std::string newToken(const std::string& login) {
        // The store gets only the digest; the token itself goes back to the caller, who cannot get
        // it from the store later.
        std::string token = hub::newToken();
        store->addToken(hub::digest(token), accountId(login), "test", hub::HubService::systemNow());
        return token;
    }

    // Under the mutex.
    void placePendingCodes() {
        // A code the store does not take stays for the next call. Erasing gives the next position,
        // so the loop steps forward by itself only when it keeps the entry.
        for (auto it = pendingCodes.begin(); it != pendingCodes.end();) {
            if (store->addCode(hub::digest(hub::normalisedCode(it->first)), it->second,
                               farFuture)) {
                it = pendingCodes.erase(it);
            } else {
                ++it;
            }
        }
    }

    void handle(const httplib::Request& request, httplib::Response& response);
};

void TestHub::State::handle(const httplib::Request& request, httplib::Response& response) {
    Received entry{request.method, request.target, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) {
        // Headers httplib adds itself on the server side are not the client's.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT") {
            entry.headers[lower(name)] = value;
        }
    }
    std::optional<Script> scripted;
    std::chrono::milliseconds wait;
    bool more;
    {
        // What the request needs is copied out under the lock, and the waiting and answering
        // happen without it. Holding it longer would make a delayed request block the others, and
        // the icon lookup given to the service locks this same mutex.
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
        wait = delay;
        more = keepMore;
        for (auto it = scripts.begin(); it != scripts.end(); ++it) {
            if (it->method == request.method && it->path == request.path) {
                // Copied before the count goes down, since the last use erases the script. A count
                // of 2 becomes 1, then 0 and is erased; one that starts at 0 fails the first test
                // and stays.
                scripted = *it;
                if (it->remaining > 0 && --it->remaining == 0) {
                    scripts.erase(it);
                }
                break;
            }
        }
    }
    // Scripted replies are delayed too.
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

    hub::HubRequest call;
    call.method = request.method;
    call.path = request.path;
    for (const auto& [name, value] : request.params) {
        call.query.emplace(name, value);
    }
    call.authorization = request.get_header_value("Authorization");
    call.body = request.body;
    call.remoteAddress = request.remote_addr;
    hub::HubResponse reply = service->handle(call);
    // Makes a successful pull claim that more records follow, whatever the service said. The parse
    // is told not to throw, and a body that is not a JSON object goes out unchanged.
    if (more && reply.status == 200 && request.method == "GET" &&
        request.path.starts_with(wire::syncRoute)) {
        auto page = nlohmann::json::parse(reply.body, nullptr, false);
        if (page.is_object()) {
            page[wire::keyOf(wire::PageField::more)] = true;
            reply.body = page.dump();
        }
    }
    {
        // The request just served may have registered the login a code was waiting for. Placing it
        // before the reply goes out lets the client use the code as soon as it has its answer.
        std::lock_guard lock(mutex);
        placePendingCodes();
    }
    response.status = reply.status;
    response.set_content(std::move(reply.body), reply.contentType);
}

TestHub::TestHub(Options options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.options = std::move(options);
    s.store =
        hub::openStore("sqlite:" + (s.folder.path() / "hub.sqlite").string(), s.folder.path(), 4);
    // The lambdas here keep a reference to the state, which stays valid because the state lives on
    // the heap for as long as the hub does. A domain without an icon set gets an empty lookup.
    s.service = std::make_unique<hub::HubService>(
        *s.store, hub::HubLimits{}, [&s](int64_t, const std::string& domain) {
            std::lock_guard lock(s.mutex);
            auto icon = s.icons.find(domain);
            return icon == s.icons.end() ? hub::IconLookup{}
                                         : hub::IconLookup{hub::Icon{"image/png", icon->second}};
        });
    if (s.options.tls) {
        s.identity = std::make_unique<testtls::Identity>(s.options.hostNames);
        s.server = s.identity->makeServer();
    } else {
        s.server = std::make_unique<httplib::Server>();
    }
    // A delayed request sleeps on its worker, so others need workers of their own. httplib takes
    // ownership of the pool and deletes it.
    s.server->new_task_queue = [] { return new httplib::ThreadPool(8); };
    s.server->set_tcp_nodelay(true);  // else each reply waits out a delayed ACK
    auto handler = [&s](const httplib::Request& request, httplib::Response& response) {
        s.handle(request, response);
    };
    // The patterns match any path, so unknown routes are logged and can be scripted too.
    s.server->Get(".*", handler);
    s.server->Post(".*", handler);
    s.server->Put(".*", handler);
    s.server->Delete(".*", handler);
    // Bound before the thread starts, so the port is known by the time the constructor returns.
    s.port = s.server->bind_to_any_port("127.0.0.1");
    if (s.port <= 0) {
        // Thrown while no thread runs yet: the destructor is not called for a failed constructor,
        // and destroying a joinable thread would end the program.
        throw std::runtime_error("test hub: cannot bind");
    }
    s.thread = std::thread([&s] { s.server->listen_after_bind(); });
    // Waits until the server runs, because httplib's stop does nothing before that and the join in
    // the destructor would then hang.
    while (!s.server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestHub::~TestHub() {
    // Stopping lets the listening thread return, so that the join can end. Both must come before
    // the state is destroyed, as the handlers use it until then.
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
    // Empty over plain HTTP, where no identity is made.
    return state_->identity ? state_->identity->fingerprint() : std::string();
}

std::string TestHub::caFile() const {
    return state_->identity ? state_->identity->caFile() : std::string();
}

void TestHub::addInvite(const std::string& code) {
    // The code is normalised before the digest is taken, as for one-time codes.
    state_->store->addInvite(hub::digest(hub::normalisedCode(code)), farFuture);
}

std::string TestHub::addAccount(const std::string& login, const std::string& password,
                                const std::string& email) {
    const std::string invite = hub::newToken();
    const int64_t now = hub::HubService::systemNow();
    // Goes in without a digest: the same string is handed to the store again just below, and no
    // client ever sends it.
    state_->store->addInvite(invite, farFuture);
    int64_t id = 0;
    hub::AccountRecord account{0, login, email.empty() ? login : email, hub::hashAuthKey(password)};
    if (state_->store->registerAccount(invite, account, now, id) != hub::Registration::created) {
        throw std::invalid_argument("test hub: login taken: " + login);
    }
    std::lock_guard lock(state_->mutex);
    // A code may have been added before its account; with the account made, it can be placed now.
    state_->placePendingCodes();
    return state_->newToken(login);
}

std::string TestHub::issueToken(const std::string& login) {
    return state_->newToken(login);
}

void TestHub::addCode(const std::string& code, const std::string& login) {
    std::lock_guard lock(state_->mutex);
    // With the account already there, the code is placed at once; otherwise it waits. Adding a
    // waiting code again changes the login it is for.
    state_->pendingCodes[code] = login;
    state_->placePendingCodes();
}

void TestHub::revokeTokens() {
    for (const auto& account : state_->store->accounts()) {
        state_->store->revokeTokens(account.login, std::nullopt);
    }
}

int64_t TestHub::put(const std::string& login, const std::string& collection, RemoteItem item) {
    const auto pushed = state_->store->push(state_->accountId(login), collection, {item});
    // One record went in, so exactly one sequence number must come back.
    if (pushed.seqs.size() != 1) {
        throw std::runtime_error("test hub: the store took no record");
    }
    return pushed.seqs[0];
}

std::vector<RemoteItem> TestHub::records(const std::string& login,
                                         const std::string& collection) const {
    std::vector<RemoteItem> all;
    const int64_t id = state_->accountId(login);
    // Reads page by page, each after the last sequence number held: with records up to 37
    // collected, the next call asks for those after 37. An empty page ends the loop even if more
    // are announced, since the next call would ask the same again.
    for (bool more = true; more;) {
        auto page = state_->store->recordsAfter(id, collection, all.empty() ? 0 : all.back().seq,
                                                500, "", more);
        all.insert(all.end(), page.begin(), page.end());
        more = more && !page.empty();
    }
    return all;
}

void TestHub::setIcon(const std::string& domain, const std::string& bytes) {
    std::lock_guard lock(state_->mutex);
    state_->icons[domain] = bytes;
}

void TestHub::script(const std::string& method, const std::string& path, int status,
                     const std::string& body, int times) {
    std::lock_guard lock(state_->mutex);
    // Added at the end, and the first match wins, so scripts for one route are used up in the
    // order given: a 500 twice and then a 503 once give 500, 500, 503, then the service's own
    // replies. A script with `times` 0 hides later ones for its route.
    state_->scripts.push_back({method, path, status, body, times});
}

void TestHub::scriptLarge(const std::string& method, const std::string& path, size_t bytes,
                          int times) {
    std::lock_guard lock(state_->mutex);
    // The status and empty body go unused when `bytes` is above zero, because the large reply sets
    // its own.
    state_->scripts.push_back({method, path, 200, {}, times, bytes});
}

void TestHub::clearScripts() {
    std::lock_guard lock(state_->mutex);
    // A request that has already copied its script still answers with it.
    state_->scripts.clear();
}

void TestHub::keepMore(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->keepMore = on;
}

void TestHub::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    // Holds for requests that arrive from now on; one already waiting keeps its old delay.
    state_->delay = delay;
}

std::vector<Received> TestHub::received() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, so the test can go through it while requests still arrive.
    return state_->log;
}

size_t TestHub::receivedCount(const std::string& method, const std::string& pathPrefix) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<size_t>(
        std::count_if(state_->log.begin(), state_->log.end(), [&](const Received& entry) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. The path has no query string, unlike the target.
            return entry.method == method && entry.path.rfind(pathPrefix, 0) == 0;
        }));
}

void TestHub::clearReceived() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

}  // namespace testhub
