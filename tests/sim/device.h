#pragma once
// Device: one installation of Vault in the simulation: the real Engine on a
// manual-clock main queue run by the simulator's thread, an in-memory
// keychain that outlives the process, and worker threads whose hub requests
// wait in the simulator's Network. The simulator runs one device at a time:
// it lets a device run until its workers have nothing to do but wait for the
// network (`settle`), which keeps every history deterministic.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/worker.h"
#include "network.h"
#include "platform/clipboard.h"
#include "platform/qr_reader.h"
#include "support/manual_queue.h"
#include "support/memory_keychain.h"

namespace sim {

// The base address every device calls the hub at; the device's number follows.
inline constexpr const char* hubBase = "http://127.0.0.1/d";

class Device {
  public:
    Device(int index, std::filesystem::path folder, Network& network);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int index() const { return index_; }
    Engine& engine() { return *engine_; }
    platform::ManualQueue& queue() { return queue_; }

    // Runs the main queue until every job of this device waits for the
    // network or has ended. Throws std::runtime_error when the device hangs.
    void settle();
    // The process ends at once (its waiting requests get no reply) and starts
    // again on the same files and keychain.
    void restart();

  private:
    // Counts the jobs still running, and wakes the main queue when one ends.
    class CountingWorker final : public Worker {
      public:
        explicit CountingWorker(platform::ManualQueue& queue) : queue_(queue) {}
        void run(Job job) override;
        int running() const { return running_; }

      private:
        platform::ManualQueue& queue_;
        std::atomic<int> running_{0};
        ThreadWorker threads_;
    };

    void start();

    int index_;
    std::filesystem::path folder_;
    Network& network_;
    platform::ManualQueue queue_;
    platform::MemoryKeychain keychain_;
    platform::MemoryClipboard clipboard_;
    platform::QrReader qrReader_;
    CountingWorker worker_{queue_};
    std::unique_ptr<Engine> engine_;
};

}  // namespace sim
