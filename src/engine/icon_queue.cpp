/*
 * Feeds waiting domains to the worker, up to four at a time. Each job posts its icon to the main
 * queue, where the answer frees the slot and starts the next lookup.
 */
#include "engine/icon_queue.h"

#include "engine/worker.h"
#include "icons/favicons.h"
#include "platform/main_queue.h"

namespace {
constexpr int concurrentLookups = 4;
}

IconQueue::IconQueue(std::shared_ptr<const favicons::Resolver> resolver, Worker& worker,
                     platform::MainQueue& queue)
    : resolver_(std::move(resolver)), worker_(worker), queue_(queue) {}

void IconQueue::lookup(std::string domain, Found found) {
    waiting_.push_back({std::move(domain), std::move(found)});
    startWaiting();
}

void IconQueue::startWaiting() {
    while (running_ < concurrentLookups && !waiting_.empty()) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        ++running_;
        auto answer = alive_.bind([found = std::move(next.found)](
                                      IconQueue& icons, const std::optional<std::string>& icon) {
            // The slot is freed before `found` runs, so a lookup asked from inside it can start at
            // once.
            --icons.running_;
            found(icon);
            icons.startWaiting();
        });
        // The job captures no `this`: the IconQueue may be gone while it runs.
        worker_.run([resolver = resolver_, queue = &queue_, domain = std::move(next.domain),
                     answer = std::move(answer)] {
            auto icon = resolver->get(domain);
            queue->post([answer, icon = std::move(icon)]() mutable { answer(icon); });
        });
    }
}
