#pragma once
// IconQueue: resolves site icons on the worker, a few at a time. A page asks
// for every item's icon at once; a bound on lookups in flight keeps threads
// and connections few and leaves the worker free for unlocking.
//
// Thread rules: the main thread only. Answers come on the main thread; those
// still out when the queue is destroyed are dropped.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/alive_guard.h"

class Worker;
namespace favicons {
class Resolver;
}
namespace platform {
class MainQueue;
}

class IconQueue {
  public:
    using Found = std::function<void(const std::optional<std::string>& dataUrl)>;

    // The services outlive the queue; the resolver is shared with lookups
    // still running on the worker after it.
    IconQueue(std::shared_ptr<const favicons::Resolver> resolver, Worker& worker,
              platform::MainQueue& queue);
    IconQueue(const IconQueue&) = delete;
    IconQueue& operator=(const IconQueue&) = delete;

    // Looks up the icon of `domain`; `found` gets a "data:" URL, or none.
    void lookup(std::string domain, Found found);

    const favicons::Resolver& resolver() const { return *resolver_; }

  private:
    struct Lookup {
        std::string domain;
        Found found;
    };
    void startWaiting();

    std::shared_ptr<const favicons::Resolver> resolver_;
    Worker& worker_;
    platform::MainQueue& queue_;
    std::deque<Lookup> waiting_;
    int running_ = 0;
    platform::AliveGuard<IconQueue> alive_{*this};
};
