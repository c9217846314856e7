// A load test of vault-hub on loopback: many devices of many accounts syncing
// at once against one hub, each round pulling both collections from its
// cursors and pushing a page of records, like the vault's client does.
// Bounded by rounds and by time; prints requests per second and the median
// and 99th-percentile latency.
//
//   hub_load STORE_URL [DEVICES] [ROUNDS] [SECONDS]

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "hub/hub_server.h"
#include "hub/open_store.h"
#include "hub/secrets.h"
#include "support/temp_folder.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the hub and its clients in one process. main fills the store with accounts and device
// tokens, starts the server, then gives each device a thread running syncRounds, which makes its
// calls through request. The threads share one Latencies, with times added under its mutex and
// failures counted atomically, while a Device belongs to a single thread. main joins the threads
// before it reads the figures, because percentile reorders the vector without taking the lock.
constexpr int kDevicesPerAccount = 4;
constexpr int kRecordsPerPush = 20;

// cursors follows the order of the collections array in syncRounds: index 0 is vault and index 1
// is totp.
struct Device {
    std::string token;
    int64_t cursors[2] = {0, 0};
};

struct Latencies {
    std::mutex mutex;
    std::vector<double> millis;
    std::atomic<int> failures{0};
};

// One request on a connection of its own, as the vault's client makes them.
bool request(int port, const std::string& method, const std::string& target,
             const std::string& token, const std::string& body, json& reply, Latencies& stats) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(false);
    httplib::Headers headers = {{"Authorization", "Bearer " + token}};
    const auto start = Clock::now();
    auto result = method == "GET" ? client.Get(target, headers)
                                  : client.Post(target, headers, body, "application/json");
    // Taken before the reply is parsed, so the figure covers connecting and the exchange but not
    // the JSON work.
    const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // No result or a status other than 200 counts as a failure and leaves no time behind, so the
    // percentiles and the request rate describe successful requests.
    if (!result || result->status != 200) {
        ++stats.failures;
        return false;
    }
    reply = json::parse(result->body, nullptr, false);
    std::lock_guard lock(stats.mutex);
    stats.millis.push_back(millis);
    return true;
}

void syncRounds(int port, Device& device, int id, int rounds, Clock::time_point deadline,
                Latencies& stats) {
    static const char* collections[] = {"vault", "totp"};
    const std::string blob = "v1." + std::string(300, 'b');
    // The deadline is looked at between rounds, so a round that has begun goes on past it and the
    // run can last longer than SECONDS.
    for (int round = 0; round < rounds && Clock::now() < deadline; ++round) {
        for (int c = 0; c < 2; ++c) {
            // Starts as true so that a collection is asked at least once, then repeats while the
            // hub reports more pages.
            for (bool more = true; more;) {
                json page;
                if (!request(port, "GET",
                             std::string("/v1/sync/") + collections[c] +
                                 "?since=" + std::to_string(device.cursors[c]) + "&limit=500",
                             device.token, "", page, stats)) {
                    // A failed pull ends this device's run, whereas a failed push below is counted
                    // and the next round still starts.
                    return;
                }
                device.cursors[c] = page.value("cursor", device.cursors[c]);
                more = page.value("more", false);
            }
        }
        json items = json::array();
        for (int i = 0; i < kRecordsPerPush; ++i) {
            // Device, round and index keep the ids distinct within a run: device 7 in round 2
            // pushes 7-2-0 to 7-2-19.
            items.push_back(
                {{"id", std::to_string(id) + "-" + std::to_string(round) + "-" + std::to_string(i)},
                 {"blob", blob},
                 {"updated", round},
                 {"deleted", false}});
        }
        json results;
        // Even rounds push to vault and odd ones to totp, so a run of one round leaves totp
        // without new records.
        request(port, "POST", std::string("/v1/sync/") + collections[round % 2], device.token,
                json{{"items", items}}.dump(), results, stats);
    }
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) {
        return 0;
    }
    // For five values and p = 0.5, 2.5 is cut to index 2, the third smallest; the min keeps p = 1
    // inside the vector.
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    std::nth_element(values.begin(), values.begin() + long(at), values.end());
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: hub_load STORE_URL [DEVICES] [ROUNDS] [SECONDS]\n";
        return 2;
    }
    const std::string address = argv[1];
    const int devices = argc > 2 ? std::atoi(argv[2]) : 200;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 60;
    const size_t threads = 16;

    // Declared outside the block so that it outlives the store, service and server, which are
    // destroyed at the block's end.
    const TempFolder folder;
    {
        auto store = hub::openStore(address, folder.path(), threads);
        // Accounts and sign-ins go straight to the store: the test measures
        // syncing, not the deliberate cost of Argon2id.
        const std::string authHash = hub::hashAuthKey("load");
        std::vector<Device> fleet(static_cast<size_t>(devices));
        int64_t accountId = 0;
        for (int d = 0; d < devices; ++d) {
            // accountId keeps its value until the next registration: with 10 devices, numbers 0, 4
            // and 8 register accounts, which get 4, 4 and 2 devices.
            if (d % kDevicesPerAccount == 0) {
                const std::string invite = hub::newToken();
                store->addInvite(hub::digest(invite), hub::HubService::systemNow() + 60000);
                const std::string login = "load" + std::to_string(d) + "@example.com";
                store->registerAccount(hub::digest(invite), {0, login, login, authHash},
                                       hub::HubService::systemNow(), accountId);
            }
            fleet[size_t(d)].token = hub::newToken();
            store->addToken(hub::digest(fleet[size_t(d)].token), accountId, "load",
                            hub::HubService::systemNow());
        }

        hub::HubService service(*store);
        hub::ServerOptions options;
        // Port 0 lets the system pick a free port, which is why the clients ask server.port() for
        // the number.
        options.port = 0;
        options.threads = threads;
        hub::HubServer server(service, options);

        Latencies stats;
        const auto start = Clock::now();
        const auto deadline = start + std::chrono::seconds(seconds);
        std::vector<std::thread> clients;
        for (int d = 0; d < devices; ++d) {
            // d is captured by value because the loop changes it; the references stay valid
            // because the threads are joined inside this block.
            clients.emplace_back([&, d] {
                syncRounds(server.port(), fleet[size_t(d)], d, rounds, deadline, stats);
            });
        }
        for (auto& client : clients) {
            client.join();
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const size_t count = stats.millis.size();
        const double p50 = percentile(stats.millis, 0.50);
        const double p99 = percentile(stats.millis, 0.99);
        const std::string kind = address.starts_with("postgres") ? "postgresql" : "sqlite";
        std::printf(
            "hub load %-10s devices %d  requests %zu  failed %d  %.1f s  %.0f req/s  "
            "p50 %.1f ms  p99 %.1f ms\n",
            kind.c_str(), devices, count, stats.failures.load(), elapsed, count / elapsed, p50,
            p99);
    }
    return 0;
}
