#include "platform/glib_main_queue.h"

#include <glib.h>

#include <utility>

namespace platform {

struct GlibMainQueue::Pending {
    GlibMainQueue* queue;
    Handle handle;
    Task task;
    bool repeat;
};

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
    attach(source, std::move(task), false);
}

MainQueue::Handle GlibMainQueue::postAfter(Duration delay, Task task) {
    auto ms = delay.count() < 0 ? 0 : static_cast<guint>(delay.count());
    return attach(g_timeout_source_new(ms), std::move(task), false);
}

MainQueue::Handle GlibMainQueue::postEvery(Duration interval, Task task) {
    auto ms = interval.count() < 1 ? 1 : static_cast<guint>(interval.count());
    return attach(g_timeout_source_new(ms), std::move(task), true);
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

MainQueue::Handle GlibMainQueue::attach(GSource* source, Task task, bool repeat) {
    Handle handle;
    {
        std::lock_guard lock(mutex_);
        handle = nextHandle_++;
        sources_.emplace(handle, source);
    }
    g_source_set_callback(source, &GlibMainQueue::dispatch,
                          new Pending{this, handle, std::move(task), repeat},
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
        if (!pending->repeat) {
            finished = it->second;
            queue.sources_.erase(it);
        }
    }
    // The context holds its own reference while dispatching.
    if (finished) {
        g_source_unref(finished);
    }
    pending->task();
    return pending->repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GlibMainQueue::release(void* data) {
    delete static_cast<Pending*>(data);
}

}  // namespace platform
