/*
 * Runs the hub service in process over a SQLite file, on the simulated clock without drift. Device
 * requests go through the service, while accounts, codes and the lookups used for checking go to
 * the store directly. Backing up and restoring close both objects, copy the files and open them
 * again, so references into the old store or service don't survive either call.
 */
#include "sim_hub.h"

#include "hub/open_store.h"
#include "hub/secrets.h"
#include "sim_hooks.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

constexpr int64_t day = 86400000;
// SQLite may keep a write-ahead log and its shared-memory index beside the database, so the three
// files are copied as one set.
const char* const fileSuffixes[] = {"", "-wal", "-shm"};

// Splits "a=1&b" into a with "1" and b with an empty value. Nothing is percent-decoded, and a
// repeated name keeps its last value.
std::map<std::string, std::string> queryOf(const std::string& query) {
    std::map<std::string, std::string> values;
    for (size_t at = 0; at < query.size();) {
        // With no further "&", find returns npos; the minimum turns that into the end of the text.
        size_t end = std::min(query.find('&', at), query.size());
        std::string pair = query.substr(at, end - at);
        auto eq = pair.find('=');
        values[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
        at = end + 1;
    }
    return values;
}

void copyStore(const fs::path& from, const fs::path& to) {
    for (const char* suffix : fileSuffixes) {
        fs::path source = from.string() + suffix;
        fs::path target = to.string() + suffix;
        // Removed even when there is no source file, because an old log left beside a newly copied
        // database would not belong to it.
        fs::remove(target);
        if (fs::exists(source)) {
            fs::copy_file(source, target);
        }
    }
}

}  // namespace

SimHub::SimHub(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    open();
}

SimHub::~SimHub() {
    close();
}

// The service works on the store through a reference, so the store is made first, and close()
// drops them in the opposite order.
void SimHub::open() {
    store_ = hub::openStore("sqlite:" + (folder_ / "hub.sqlite").string(), folder_, 1);
    service_ = std::make_unique<hub::HubService>(*store_, hub::HubLimits{}, nullptr,
                                                 [] { return simhooks::nowMs(); });
}

void SimHub::close() {
    service_.reset();
    store_.reset();
}

// Registering uses up an invite, so one is stored first under the digest that is then passed on.
// It expires after a day of simulated time.
void SimHub::addAccount(const std::string& login) {
    const std::string invite = hub::digest(login + "-invite");
    store_->addInvite(invite, simhooks::nowMs() + day);
    int64_t id = 0;
    store_->registerAccount(invite, hub::AccountRecord{0, login, login + "@example.org", "-"},
                            simhooks::nowMs(), id);
}

// The store gets only the digest of the normalised code; the returned text is the one copy a
// device can sign in with.
std::string SimHub::code(const std::string& login) {
    const std::string code = hub::newTypedCode(4);
    store_->addCode(hub::digest(hub::normalisedCode(code)), login, simhooks::nowMs() + day);
    return code;
}

http::Response SimHub::handle(const std::string& method, const std::string& path,
                              const http::Request& request) {
    hub::HubRequest call;
    call.method = method;
    const size_t question = path.find('?');
    // Without a "?", the position is npos and substr keeps the whole path.
    call.path = path.substr(0, question);
    if (question != std::string::npos) {
        call.query = queryOf(path.substr(question + 1));
    }
    for (const auto& [name, value] : request.headers) {
        // The name is compared exactly, including case, and this is the only header passed on to
        // the service.
        if (name == "Authorization") {
            call.authorization = value;
        }
    }
    call.body = request.body.value_or("");
    call.remoteAddress = "10.0.0.1";
    hub::HubResponse reply = service_->handle(call);
    return http::Response{true, reply.status, std::move(reply.body)};
}

std::optional<Meta> SimHub::header(const std::string& login) {
    auto account = store_->account(login);
    if (!account) {
        return std::nullopt;
    }
    auto record = store_->record(account->id, "vault", "_meta");
    if (!record) {
        return std::nullopt;
    }
    return decodeMeta(record->blob);
}

// Reads pages of up to 500 records, each starting after the last sequence number already held, or
// after 0 at first. An unknown account gives an empty list.
std::vector<RemoteItem> SimHub::records(const std::string& login, const std::string& collection) {
    std::vector<RemoteItem> all;
    auto account = store_->account(login);
    for (bool more = account.has_value(); more;) {
        auto page = store_->recordsAfter(account->id, collection, all.empty() ? 0 : all.back().seq,
                                         500, "", more);
        all.insert(all.end(), page.begin(), page.end());
        // An empty page ends the loop, as the next request would start from the same position and
        // could repeat without end.
        more = more && !page.empty();
    }
    return all;
}

void SimHub::backUp() {
    // Closed first, so that no open connection is writing to the files while they are copied.
    close();
    copyStore(folder_ / "hub.sqlite", folder_ / "backup.sqlite");
    backedUp_ = true;
    open();
}

void SimHub::restore() {
    // Without this check, copyStore would delete the live database and find nothing to put in its
    // place.
    if (!backedUp_) {
        return;
    }
    close();
    copyStore(folder_ / "backup.sqlite", folder_ / "hub.sqlite");
    open();
    // The operator's `vault-hub restored`, as the restore procedure says.
    store_->startOver();
}

}  // namespace sim
