/*
 * Holds tasks in a map sorted by due time and then posting order, and runs them one by one on the
 * thread that drives the clock. A second map leads from each handle to its task's key, so a task
 * can be cancelled without a search; both maps change together under the mutex. All runs go
 * through runOne, which picks a task under the lock but calls it after letting go, so that a task
 * can itself post, cancel or read the time.
 */
#include "support/manual_queue.h"

#include <algorithm>
#include <utility>

namespace platform {

ManualQueue::ManualQueue(std::optional<Clock::time_point> start)
    : now_(start ? *start : std::chrono::floor<std::chrono::seconds>(Clock::now())) {}

void ManualQueue::post(Task task) {
    postAfter(Duration::zero(), std::move(task));
}

MainQueue::Handle ManualQueue::postAfter(Duration delay, Task task) {
    std::lock_guard lock(mutex_);
    return schedule(now_ + std::max(delay, Duration::zero()), std::move(task), Duration::zero());
}

MainQueue::Handle ManualQueue::postEvery(Duration interval, Task task) {
    // An interval of zero marks a one-shot task in runOne, so a repeating one gets at least one
    // tick of Duration.
    interval = std::max(interval, Duration(1));
    std::lock_guard lock(mutex_);
    return schedule(now_ + interval, std::move(task), interval);
}

void ManualQueue::cancel(Handle handle) {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(handle);
    if (it != keys_.end()) {
        tasks_.erase(it->second);
        keys_.erase(it);
    }
}

MainQueue::Clock::time_point ManualQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualQueue::advance(Duration by) {
    Clock::time_point target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + std::max(by, Duration::zero());
    }
    std::size_t ran = 0;
    while (runOne(target)) {
        ++ran;
    }
    {
        std::lock_guard lock(mutex_);
        // runOne moved the clock only as far as the last due time. With a task every 10 s,
        // advancing 25 s from 0 runs it at 10 and 20, and this sets 25. The final runPending
        // catches what other threads posted meanwhile.
        now_ = target;
    }
    return ran + runPending();
}

std::size_t ManualQueue::runPending() {
    std::size_t ran = 0;
    while (runOne(now())) {
        ++ran;
    }
    return ran;
}

bool ManualQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (done()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        // A post wakes the wait even when its task is due later, which a clock standing still
        // never reaches; such wakes go back to waiting.
        auto due = [this] { return !tasks_.empty() && std::get<0>(tasks_.begin()->first) <= now_; };
        if (!posted_.wait_until(lock, deadline, due)) {
            lock.unlock();
            runPending();
            return done();
        }
    }
}

std::size_t ManualQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

MainQueue::Handle ManualQueue::schedule(Clock::time_point due, Task task, Duration interval) {
    Handle handle = nextHandle_++;
    Key key{due, sequence_++, handle};
    tasks_.emplace(key, Scheduled{std::move(task), interval});
    keys_.emplace(handle, key);
    posted_.notify_all();
    return handle;
}

bool ManualQueue::runOne(Clock::time_point limit) {
    Task task;
    Handle handle;
    Duration interval;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty() || std::get<0>(tasks_.begin()->first) > limit) {
            return false;
        }
        auto node = tasks_.extract(tasks_.begin());
        auto [due, sequence, h] = node.key();
        handle = h;
        interval = node.mapped().interval;
        // A task can be overdue, when its due time was set before the clock moved on; the clock
        // must not go back for it.
        now_ = std::max(now_, due);
        if (interval == Duration::zero()) {
            keys_.erase(handle);
            task = std::move(node.mapped().task);
        } else {
            // Re-queued before it runs, so cancelling from inside the task
            // drops the next run.
            task = node.mapped().task;
            Key next{due + interval, sequence_++, handle};
            keys_[handle] = next;
            tasks_.emplace(next, std::move(node.mapped()));
        }
    }
    task();
    return true;
}

}  // namespace platform
