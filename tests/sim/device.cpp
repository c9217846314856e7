/*
 * Runs one simulated installation: an engine on a main queue driven by the caller, with jobs on
 * counted worker threads. The job count and the network's count of waiting requests together tell
 * when the device has nothing left to do. Stopping an engine follows a fixed order: refuse new
 * requests, answer the waiting ones empty, drop the engine, then drain the jobs.
 */
#include "device.h"

#include <stdexcept>

namespace sim {

// Counts the job on the calling thread, before any worker starts, so a check made right after sees
// it. The count drops before the empty post, so the woken queue reads the new value.
void Device::CountingWorker::run(Job job) {
    ++running_;
    threads_.run([this, job = std::move(job)] {
        job();
        --running_;
        queue_.post([] {});  // whoever waits for this device looks again
    });
}

Device::Device(int index, std::filesystem::path folder, Network& network)
    : index_(index), folder_(std::move(folder)), network_(network) {
    start();
}

Device::~Device() {
    network_.refuse(index_, true);
    while (network_.waiting(index_) > 0) {
        network_.answer(index_, {});
    }
    engine_.reset();
    queue_.runUntil([this] { return worker_.running() == 0; });
}

void Device::start() {
    EngineServices services{
        .queue = queue_,
        .keychain = keychain_,
        .clipboard = clipboard_,
        .qrReader = qrReader_,
        .worker = worker_,
        .watchSystem = {},
        .environment = {{"VAULT_SUPPORT", (folder_ / "support").string()},
                        {"VAULT_HUB_URL", hubBase + std::to_string(index_)}},
        .dataHome = folder_ / "data",
        .configHome = folder_ / "config",
        .resources = folder_ / "resources",
        .deviceName = "device-" + std::to_string(index_),
    };
    engine_ = std::make_unique<Engine>(std::move(services));
    if (!queue_.runUntil([this] { return !engine_->keychainPending(); })) {
        throw std::runtime_error("device " + std::to_string(index_) + " never read its keychain");
    }
}

void Device::settle() {
    // Quiet means each running job is blocked in one request: with 2 running and 1 waiting, the
    // queue keeps going.
    const bool quiet = queue_.runUntil(
        [this] { return worker_.running() == static_cast<int>(network_.waiting(index_)); });
    if (!quiet) {
        throw std::runtime_error("device " + std::to_string(index_) + " hangs");
    }
}

void Device::restart() {
    network_.refuse(index_, true);
    while (network_.waiting(index_) > 0) {
        network_.answer(index_, {});
    }
    engine_.reset();
    queue_.runUntil([this] { return worker_.running() == 0; });
    // Lifted only after the old jobs have drained, so none of their requests can reach the network
    // as the new engine's.
    network_.refuse(index_, false);
    start();
}

}  // namespace sim
