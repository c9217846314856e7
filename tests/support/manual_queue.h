#pragma once
// MainQueue for tests: a clock that moves only when told to, so timers of
// seconds or minutes are tested without sleeping. Tasks run on the test's
// thread, inside `advance`, `runPending` or `runUntil`; tasks posted by
// worker threads wait there until the test lets them run.
//
// Thread rules: posting, cancelling and `now` are safe from any thread;
// `advance`, `runPending` and `runUntil` belong to one thread (the test's)
// and must not be called from inside a task.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/main_queue.h"

namespace platform {

class ManualQueue final : public MainQueue {
  public:
    // Starts at `start`, by default the current time rounded down to a second.
    explicit ManualQueue(std::optional<Clock::time_point> start = std::nullopt);

    void post(Task task) override;
    Handle postAfter(Duration delay, Task task) override;
    Handle postEvery(Duration interval, Task task) override;
    void cancel(Handle handle) override;
    Clock::time_point now() const override;

    // Moves the clock forward by `by`, running every task that falls due on
    // the way at its own due time, in order; then runs whatever is due at the
    // end. Returns the number of tasks run.
    std::size_t advance(Duration by);
    // Runs every task due now, including those they post for now.
    std::size_t runPending();
    // Runs due tasks, and waits in real time for tasks posted from other
    // threads, until `done()` holds or `timeout` (real time) passes. The
    // manual clock does not move. Returns `done()`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Tasks waiting (due or not), repeating ones included.
    std::size_t pending() const;

  private:
    struct Scheduled {
        Task task;
        Duration interval;  // zero for one-shot tasks
    };
    // (due, posting sequence, handle): earliest first, then posting order.
    using Key = std::tuple<Clock::time_point, std::uint64_t, Handle>;

    Handle schedule(Clock::time_point due, Task task, Duration interval);
    // Runs the earliest task due at or before `limit`; false when none is.
    bool runOne(Clock::time_point limit);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    Clock::time_point now_;
    std::uint64_t sequence_ = 0;
    Handle nextHandle_ = 1;
    std::map<Key, Scheduled> tasks_;
    std::map<Handle, Key> keys_;
};

}  // namespace platform
