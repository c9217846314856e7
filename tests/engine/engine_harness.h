#pragma once
// An Engine on test services: a manual-clock queue, an in-memory keychain and
// clipboard, real worker threads and files in a fresh folder. `systemEvent`
// stands for the desktop telling us it sleeps or locks.

#include <map>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/worker.h"
#include "platform/clipboard.h"
#include "platform/qr_reader.h"
#include "support/manual_queue.h"
#include "support/memory_keychain.h"
#include "support/temp_folder.h"
#include "vault/failure_of.h"

class EngineHarness {
  public:
    EngineHarness() { environment["VAULT_SUPPORT"] = support().string(); }

    std::filesystem::path support() const { return temp.path() / "support"; }
    std::filesystem::path configHome() const { return temp.path() / "config"; }
    std::filesystem::path resources() const { return temp.path() / "resources"; }

    EngineServices services() {
        return EngineServices{
            .queue = queue,
            .keychain = keychainOverride ? *keychainOverride : keychain,
            .clipboard = clipboard,
            .qrReader = qrReader,
            .worker = worker,
            .watchSystem =
                [this](platform::SystemEvents::Callback callback) {
                    systemEvent = std::move(callback);
                    return std::unique_ptr<platform::SystemEvents>();
                },
            .environment = environment,
            .dataHome = temp.path() / "data",
            .configHome = configHome(),
            .resources = resources(),
            .deviceName = "test-box",
        };
    }

    // A new engine, once it has read the stored sign-in.
    Engine& make() {
        engine = std::make_unique<Engine>(services());
        engine->changed = [this] { ++changes; };
        waitFor([this] { return !engine->keychainPending(); });
        return *engine;
    }

    // Runs the main queue, without moving its clock, until `done` holds.
    bool waitFor(const std::function<bool()>& done) { return queue.runUntil(done); }

    // Runs an engine operation that reports through Engine::Done and returns its failure's code.
    std::optional<Message> await(const std::function<void(Engine::Done)>& operation) {
        bool finished = false;
        std::optional<Message> error;
        operation([&](const std::optional<VaultError>& result) {
            error = result ? std::optional(result->code()) : std::nullopt;
            finished = true;
        });
        if (!waitFor([&] { return finished; })) {
            ADD_FAILURE() << "the operation never finished";
        }
        return error;
    }

    TempFolder temp;
    std::map<std::string, std::string> environment;
    platform::ManualQueue queue;
    platform::MemoryKeychain keychain;
    // Used instead of `keychain` when set.
    platform::Keychain* keychainOverride = nullptr;
    platform::MemoryClipboard clipboard;
    platform::QrReader qrReader;
    ThreadWorker worker;
    platform::SystemEvents::Callback systemEvent;
    std::unique_ptr<Engine> engine;
    int changes = 0;
};
