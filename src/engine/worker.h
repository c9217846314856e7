#pragma once
// Where the engine's slow work runs (key derivation, every wait for the
// network): never on the main thread. Results go back through the MainQueue.
//
// Thread rules: `run` may be called from any thread.

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class Worker {
  public:
    using Job = std::function<void()>;
    virtual ~Worker() = default;
    // Starts `job` off the caller's thread; jobs may run at the same time.
    virtual void run(Job job) = 0;
};

// One thread per job. The destructor waits for every job still running, so
// jobs must not wait on anything that stops being served before then (in
// particular a main queue that is no longer run).
class ThreadWorker final : public Worker {
  public:
    ThreadWorker() = default;
    ~ThreadWorker() override;
    ThreadWorker(const ThreadWorker&) = delete;
    ThreadWorker& operator=(const ThreadWorker&) = delete;

    void run(Job job) override;

  private:
    struct Slot {
        std::thread thread;
        bool finished = false;
    };
    // Joins the threads whose jobs have ended; called with `mutex_` held.
    void reap();

    std::mutex mutex_;
    std::list<Slot> slots_;
};
