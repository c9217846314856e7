#pragma once
// The engine's main thread as a queue of tasks with a clock: everything that
// changes engine or vault state runs as a task here, and every timer (the
// tick, the sync debounce, the change coalescing, the clipboard clear) is a
// delayed task. `now()` is the engine's wall clock, so a test queue can move
// time forward without sleeping.
//
// Thread rules: every member may be called from any thread. Tasks always run
// on the queue's own thread, never inside the call that posted them, one at a
// time, in order of due time and, for equal due times, in posting order.

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

class MainQueue {
  public:
    using Task = std::function<void()>;
    using Clock = std::chrono::system_clock;
    using Duration = std::chrono::milliseconds;
    // Identifies a delayed task for `cancel`; 0 is never handed out.
    using Handle = std::uint64_t;

    virtual ~MainQueue() = default;

    // Runs `task` on the queue's thread as soon as it gets there.
    virtual void post(Task task) = 0;
    // Runs `task` once, `delay` from now.
    virtual Handle postAfter(Duration delay, Task task) = 0;
    // Runs `task` every `interval` (first run one interval from now) until cancelled.
    virtual Handle postEvery(Duration interval, Task task) = 0;
    // Drops a delayed or repeating task; harmless for a handle that already
    // ran, was cancelled, or is 0. A task already running finishes.
    virtual void cancel(Handle handle) = 0;
    // Wall-clock time (seconds since 1970 come from `time_since_epoch`).
    virtual Clock::time_point now() const = 0;

    // `now()` as floating-point seconds since 1970.
    double nowSeconds() const {
        return std::chrono::duration<double>(now().time_since_epoch()).count();
    }
};

}  // namespace platform
