// A load test of vault-hub on loopback: many devices of many accounts syncing
// at once against one hub, each round pulling both collections from its
// cursors and pushing a page of records, like the vault's client does.
// Every device signs in with its password first, all at once (a phase timed
// of its own: Argon2id is slow on purpose). Bounded by rounds and
// by time; prints requests per second and the median and 99th-percentile
// latency of each route (pull, push, login), with a new connection for every
// request or one kept per device.
//
//   hub_load STORE_URL [DEVICES] [ROUNDS] [SECONDS] [new|kept]

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "format/hub_wire.h"
#include "format/json_fields.h"
#include "hub/hub_server.h"
#include "hub/open_store.h"
#include "hub/secrets.h"
#include "support/temp_folder.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int devicesPerAccount = 4;
constexpr int recordsPerPush = 20;

struct Device {
    std::string login;
    std::string token;
    int64_t cursors[2] = {0, 0};
    std::unique_ptr<httplib::Client> kept;  // when connections are kept
};

struct Latencies {
    std::mutex mutex;
    std::map<std::string, std::vector<double>> millis;  // by route
    std::atomic<int> failures{0};
};

// One request, on the device's kept connection or on a connection of its
// own, as the vault's client makes them.
bool request(int port, Device& device, const std::string& route, const std::string& method,
             const std::string& target, const std::string& body, json& reply, Latencies& stats) {
    std::optional<httplib::Client> own;
    httplib::Client* client = device.kept.get();
    if (client == nullptr) {
        client = &own.emplace("127.0.0.1", port);
        client->set_keep_alive(false);
    }
    client->set_read_timeout(60, 0);  // sign-ins queue behind each other's Argon2id
    httplib::Headers headers;
    if (!device.token.empty()) {
        headers.emplace("Authorization", std::string(wire::bearerPrefix) + device.token);
    }
    const auto start = Clock::now();
    auto result = method == "GET" ? client->Get(target, headers)
                                  : client->Post(target, headers, body, "application/json");
    const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!result || result->status != 200) {
        ++stats.failures;
        return false;
    }
    reply = json::parse(result->body, nullptr, false);
    std::lock_guard lock(stats.mutex);
    stats.millis[route].push_back(millis);
    return true;
}

void signIn(int port, Device& device, Latencies& stats) {
    json account;
    if (request(port, device, "login", "POST", std::string(wire::loginRoute),
                wire::encodeLoginRequest({device.login, "load", "load"}).dump(), account, stats)) {
        device.token = wire::decodeAccountReply(account).token;
    }
}

void syncRounds(int port, Device& device, int id, int rounds, Clock::time_point deadline,
                Latencies& stats) {
    const std::string blob = "v1." + std::string(300, 'b');
    for (int round = 0; round < rounds && Clock::now() < deadline; ++round) {
        for (int c = 0; c < 2; ++c) {
            for (bool more = true; more;) {
                json page;
                if (!request(port, device, "pull", "GET",
                             wire::encodePullTarget(collections[c], {device.cursors[c], 500}), "",
                             page, stats)) {
                    return;
                }
                device.cursors[c] = format::integerField(page, wire::keyOf(wire::PageField::cursor),
                                                         device.cursors[c]);
                more = format::booleanField(page, wire::keyOf(wire::PageField::more), false);
            }
        }
        json items = json::array();
        for (int i = 0; i < recordsPerPush; ++i) {
            items.push_back(wire::encodePushedRecord(
                std::to_string(id) + "-" + std::to_string(round) + "-" + std::to_string(i), blob,
                round, false));
        }
        json results;
        request(port, device, "push", "POST", std::string(wire::syncRoute) + collections[round % 2],
                wire::encodePushBody(items).dump(), results, stats);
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
        std::cerr << "usage: hub_load STORE_URL [DEVICES] [ROUNDS] [SECONDS] [new|kept]\n";
        return 2;
    }
    const std::string address = argv[1];
    const int devices = argc > 2 ? std::atoi(argv[2]) : 200;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 60;
    const bool keep = argc > 5 && std::string(argv[5]) == "kept";
    const size_t threads = 16;

    const TempFolder folder;
    {
        auto store = hub::openStore(address, folder.path(), threads);
        // Accounts go straight to the store.
        const std::string authHash = hub::hashAuthKey("load");
        std::string login;
        std::vector<Device> fleet(static_cast<size_t>(devices));
        int64_t accountId = 0;
        for (int d = 0; d < devices; ++d) {
            if (d % devicesPerAccount == 0) {
                const std::string invite = hub::newToken();
                store->addInvite(hub::digest(invite), hub::HubService::systemNow() + 60000);
                login = "load" + std::to_string(d) + "@example.com";
                store->registerAccount(hub::digest(invite), {0, login, login, authHash},
                                       hub::HubService::systemNow(), accountId);
            }
            fleet[size_t(d)].login = login;
        }

        hub::HubService service(*store);
        hub::ServerOptions options;
        options.port = 0;
        options.threads = threads;
        options.maxConnectionsPerAddress = options.maxConnections;  // every device is on loopback
        hub::HubServer server(service, options);
        if (keep) {
            for (auto& device : fleet) {
                device.kept = std::make_unique<httplib::Client>("127.0.0.1", server.port());
                device.kept->set_keep_alive(true);
            }
        }

        // Sign-ins first, all at once, then the syncs: each phase timed apart.
        Latencies stats;
        std::map<std::string, double> elapsed;
        auto phase = [&](const std::string& name, auto&& work) {
            const auto start = Clock::now();
            std::vector<std::thread> clients;
            for (int d = 0; d < devices; ++d) {
                clients.emplace_back([&, d] { work(fleet[size_t(d)], d, start); });
            }
            for (auto& client : clients) {
                client.join();
            }
            elapsed[name] = std::chrono::duration<double>(Clock::now() - start).count();
        };
        phase("login", [&](Device& device, int, Clock::time_point) {
            signIn(server.port(), device, stats);
        });
        phase("sync", [&](Device& device, int d, Clock::time_point start) {
            syncRounds(server.port(), device, d, rounds, start + std::chrono::seconds(seconds),
                       stats);
        });
        const std::string kind = address.starts_with("postgres") ? "postgresql" : "sqlite";
        for (auto& [route, millis] : stats.millis) {
            const double seconds = elapsed[route == "login" ? "login" : "sync"];
            std::printf(
                "hub load %-10s %s connections  devices %d  %-5s %6zu requests  %.1f s  "
                "%5.0f req/s  p50 %6.1f ms  p99 %6.1f ms\n",
                kind.c_str(), keep ? "kept" : "new ", devices, route.c_str(), millis.size(),
                seconds, millis.size() / seconds, percentile(millis, 0.50),
                percentile(millis, 0.99));
        }
        std::printf("hub load %-10s failed requests %d\n", kind.c_str(), stats.failures.load());
    }
    return 0;
}
