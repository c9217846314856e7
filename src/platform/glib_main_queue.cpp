#include "platform/glib_main_queue.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {

struct GlibMainQueue::Pending {
    GlibMainQueue* queue;
    Handle handle;
    Task task;
    GSource* source;
    // Microseconds between runs of a repeating task; 0 for a task that runs once.
    gint64 interval;
};

namespace {

// Timer sources with a monotonic ready time in microseconds: any delay the
// clock can name fits, where g_timeout_source_new takes 32-bit milliseconds
// and fires a delay past 49.7 days early.
gboolean dispatchTimer(GSource*, GSourceFunc callback, gpointer data) {
    return callback(data);
}

GSourceFuncs timerFuncs = {nullptr, nullptr, dispatchTimer, nullptr, nullptr, nullptr};

// The monotonic time `delay` from `from`; too far off to represent means never.
gint64 readyTime(gint64 from, std::chrono::microseconds delay) {
    auto micros = std::max<gint64>(delay.count(), 0);
    return micros > G_MAXINT64 - from ? -1 : from + micros;
}

// The delay in microseconds, saturated instead of overflowing.
std::chrono::microseconds microsOf(MainQueue::Duration delay) {
    using std::chrono::microseconds;
    constexpr auto most = std::chrono::duration_cast<MainQueue::Duration>(microseconds::max());
    return delay >= most ? microseconds::max() : std::chrono::duration_cast<microseconds>(delay);
}

GSource* timerSource(std::chrono::microseconds delay) {
    GSource* source = g_source_new(&timerFuncs, sizeof(GSource));
    g_source_set_ready_time(source, readyTime(g_get_monotonic_time(), delay));
    return source;
}

}  // namespace

GlibMainQueue::GlibMainQueue(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())) {}

GlibMainQueue::~GlibMainQueue() {
    std::map<Handle, GSource*> sources;
    {
        std::lock_guard lock(mutex_);
        sources.swap(sources_);
    }
    for (auto& [handle, source] : sources) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_main_context_unref(context_);
}

void GlibMainQueue::post(Task task) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    attach(source, std::move(task), 0);
}

MainQueue::Handle GlibMainQueue::postAfter(Duration delay, Task task) {
    return attach(timerSource(microsOf(delay)), std::move(task), 0);
}

MainQueue::Handle GlibMainQueue::postEvery(Duration interval, Task task) {
    auto micros = std::max(microsOf(interval), std::chrono::microseconds(1000));
    return attach(timerSource(micros), std::move(task), micros.count());
}

void GlibMainQueue::cancel(Handle handle) {
    GSource* source = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = sources_.find(handle);
        if (it == sources_.end()) {
            return;
        }
        source = it->second;
        sources_.erase(it);
    }
    g_source_destroy(source);
    g_source_unref(source);
}

MainQueue::Clock::time_point GlibMainQueue::now() const {
    return Clock::now();
}

MainQueue::Handle GlibMainQueue::attach(GSource* source, Task task, std::int64_t interval) {
    Handle handle;
    {
        std::lock_guard lock(mutex_);
        handle = nextHandle_++;
        sources_.emplace(handle, source);
    }
    g_source_set_callback(source, &GlibMainQueue::dispatch,
                          new Pending{this, handle, std::move(task), source, interval},
                          &GlibMainQueue::release);
    g_source_attach(source, context_);
    return handle;
}

int GlibMainQueue::dispatch(void* data) {
    auto* pending = static_cast<Pending*>(data);
    GlibMainQueue& queue = *pending->queue;
    GSource* finished = nullptr;
    {
        std::lock_guard lock(queue.mutex_);
        auto it = queue.sources_.find(pending->handle);
        if (it == queue.sources_.end()) {
            return G_SOURCE_REMOVE;  // cancelled while already due
        }
        if (pending->interval == 0) {
            finished = it->second;
            queue.sources_.erase(it);
        }
    }
    // The context holds its own reference while dispatching.
    if (finished) {
        g_source_unref(finished);
    }
    pending->task();
    if (pending->interval == 0) {
        return G_SOURCE_REMOVE;
    }
    // A no-op when the task cancelled itself.
    g_source_set_ready_time(pending->source,
                            readyTime(g_source_get_time(pending->source),
                                      std::chrono::microseconds(pending->interval)));
    return G_SOURCE_CONTINUE;
}

void GlibMainQueue::release(void* data) {
    delete static_cast<Pending*>(data);
}

}  // namespace platform
