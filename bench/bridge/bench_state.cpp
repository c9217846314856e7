// The state the page gets from an unlocked vault of 10,000 logins: one
// "state" answer as `vault-cli bridge` writes it; the whole state pushed
// after a change, as the JSON line `vault-cli bridge` writes; and the change
// the window hands the page as a script, after a setting changed (no items)
// and after one item was saved.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/bridge.h"
#include "bridge/json_lines.h"
#include "engine/engine.h"
#include "engine/worker.h"
#include "platform/clipboard.h"
#include "platform/keychain.h"
#include "platform/manual_queue.h"
#include "platform/qr_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr int itemCount = 10000;

std::string csvOfLogins(int count) {
    std::string csv = "name,url,username,password,notes\n";
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        csv += "Example site " + n + ",https://www.example" + n + ".com/login,user" + n +
               "@example.com,pw-" + n + "-Xq7!vR2#l9m,Account number " + std::to_string(i * 7919) +
               " for the monthly bills\n";
    }
    return csv;
}

// One engine on an unlocked vault of `itemCount` logins, for the whole run.
struct UnlockedEngine {
    UnlockedEngine() {
        std::string pattern = (fs::temp_directory_path() / "vault-state-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        engine = std::make_unique<Engine>(EngineServices{
            .queue = queue,
            .keychain = keychain,
            .clipboard = clipboard,
            .qrReader = qrReader,
            .worker = worker,
            .watchSystem = {},
            .environment = {{"VAULT_SUPPORT", (folder / "support").string()}},
            .dataHome = folder / "data",
            .configHome = folder / "config",
            .resources = folder / "resources",
            .deviceName = "bench",
        });
        engine->create("benchmark master password");
        engine->importCSV(csvOfLogins(itemCount));
        bridge = std::make_unique<Bridge>(*engine, queue, BridgeHooks{});
    }
    ~UnlockedEngine() {
        bridge.reset();
        engine.reset();
        fs::remove_all(folder);
    }

    fs::path folder;
    platform::ManualQueue queue;
    platform::MemoryKeychain keychain;
    platform::MemoryClipboard clipboard;
    platform::QrReader qrReader;
    ThreadWorker worker;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Bridge> bridge;
};

UnlockedEngine& unlocked() {
    static UnlockedEngine instance;
    return instance;
}

// Receive, dispatch and the reply line, as `vault-cli bridge` answers "state".
void stateAnswer(benchmark::State& state) {
    UnlockedEngine& u = unlocked();
    const nlohmann::json message = {
        {"id", 1}, {"method", "state"}, {"args", nlohmann::json::object()}};
    size_t bytes = 0;
    for (auto _ : state) {
        u.bridge->receive(message, [&](Answer answer) { bytes = replyLine(1, answer).size(); });
        u.queue.runPending();
    }
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(stateAnswer)->Unit(benchmark::kMillisecond);

// Changes a setting between timed pushes; the setting's own write to its
// file is not part of the push. A push that leaves the items alone takes
// microseconds, so the benchmarks that use this run a fixed count: timed
// until half a second had passed, they would write the file 100,000 times.
void changeSettingUntimed(benchmark::State& state, UnlockedEngine& u, int64_t& autolock) {
    state.PauseTiming();
    u.engine->set("autolock", ++autolock % 2 == 0 ? 5 : 6);
    state.ResumeTiming();
}

// A setting changes, then the state event line `vault-cli bridge` writes.
void pushLineAfterSetting(benchmark::State& state) {
    UnlockedEngine& u = unlocked();
    int64_t autolock = 5;
    for (auto _ : state) {
        changeSettingUntimed(state, u, autolock);
        benchmark::DoNotOptimize(eventLine("state", u.engine->publishState()));
    }
}
BENCHMARK(pushLineAfterSetting)->Unit(benchmark::kMillisecond)->Iterations(300);

// A setting changes, then the event the window hands the page.
void pushEventAfterSetting(benchmark::State& state) {
    UnlockedEngine& u = unlocked();
    int64_t autolock = 5;
    u.engine->publishState();
    size_t bytes = 0;
    for (auto _ : state) {
        changeSettingUntimed(state, u, autolock);
        bytes = u.bridge->changePush().size();
    }
    state.counters["event_KB"] = static_cast<double>(bytes) / 1e3;
}
BENCHMARK(pushEventAfterSetting)->Unit(benchmark::kMillisecond)->Iterations(300);

// One login saved (its file written), as the page's "item.save" does.
void saveOne(benchmark::State& state) {
    UnlockedEngine& u = unlocked();
    int n = 0;
    for (auto _ : state) {
        u.engine->save({{"t", "login"}, {"title", "Saved " + std::to_string(++n)}, {"pass", "pw"}});
    }
}
BENCHMARK(saveOne)->Unit(benchmark::kMillisecond);

// One login saved, then the event that hands the page the change.
void pushEventAfterSave(benchmark::State& state) {
    UnlockedEngine& u = unlocked();
    u.engine->publishState();
    const std::string id = u.engine->items().front().id();
    int n = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        u.engine->save({{"t", "login"}, {"id", id}, {"title", "Edited " + std::to_string(++n)}});
        state.ResumeTiming();
        bytes = u.bridge->changePush().size();
    }
    state.counters["event_KB"] = static_cast<double>(bytes) / 1e3;
}
BENCHMARK(pushEventAfterSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
