/*
 * Gives each job its own thread and a slot in a mutex-guarded list. A later run joins the finished
 * threads, and the destructor joins the rest.
 */
#include "engine/worker.h"

ThreadWorker::~ThreadWorker() {
    // A job may start another one while we wait, so drain until none is left.
    for (;;) {
        std::list<Slot> slots;
        {
            std::lock_guard lock(mutex_);
            if (slots_.empty()) {
                return;
            }
            // Swapping a list keeps its elements in place, so the jobs' slot references hold.
            // Joining without the mutex lets jobs mark themselves finished.
            slots.swap(slots_);
        }
        for (auto& slot : slots) {
            slot.thread.join();
        }
    }
}

void ThreadWorker::run(Job job) {
    std::lock_guard lock(mutex_);
    reap();
    auto& slot = slots_.emplace_back();
    slot.thread = std::thread([this, &slot, job = std::move(job)] {
        job();
        std::lock_guard lock(mutex_);
        slot.finished = true;
    });
}

void ThreadWorker::reap() {
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (it->finished) {
            it->thread.join();
            it = slots_.erase(it);
        } else {
            ++it;
        }
    }
}
