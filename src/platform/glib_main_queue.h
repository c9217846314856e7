#pragma once
// MainQueue on a GLib main context: the application's real main thread.
// Tasks run at default priority from whichever thread iterates the context;
// posting and cancelling are safe from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/main_queue.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace platform {

class GlibMainQueue final : public MainQueue {
  public:
    // `context` null means the global default context.
    explicit GlibMainQueue(GMainContext* context = nullptr);
    // Pending tasks are dropped; call it on the context's thread.
    ~GlibMainQueue() override;
    GlibMainQueue(const GlibMainQueue&) = delete;
    GlibMainQueue& operator=(const GlibMainQueue&) = delete;

    void post(Task task) override;
    Handle postAfter(Duration delay, Task task) override;
    Handle postEvery(Duration interval, Task task) override;
    void cancel(Handle handle) override;
    Clock::time_point now() const override;

  private:
    struct Pending;
    // `interval` in microseconds for a repeating timer, 0 for a task run once.
    Handle attach(GSource* source, Task task, std::int64_t interval);
    static int dispatch(void* data);
    static void release(void* data);

    GMainContext* context_;
    std::mutex mutex_;
    Handle nextHandle_ = 1;
    std::map<Handle, GSource*> sources_;
};

}  // namespace platform
