/*
 * Hands requests from blocked worker threads to the simulator's thread and carries the replies
 * back. One mutex guards the queues and the refusals, and one condition variable serves all
 * senders.
 */
#include "network.h"

namespace sim {

http::Response Network::send(int device, const http::Request& request) {
    auto exchange = std::make_shared<Exchange>();
    exchange->request = request;
    {
        std::unique_lock lock(mutex_);
        if (refused_[device]) {
            return {};
        }
        waiting_[device].push_back(exchange);
    }
    // Called without the lock, so that the callback may itself ask for waiting().
    wake_(device);
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return exchange->answered; });
    return exchange->response;
}

size_t Network::waiting(int device) const {
    std::lock_guard lock(mutex_);
    auto found = waiting_.find(device);
    return found == waiting_.end() ? 0 : found->second.size();
}

http::Request Network::first(int device) const {
    std::lock_guard lock(mutex_);
    return waiting_.at(device).front()->request;
}

void Network::answer(int device, http::Response response) {
    {
        std::lock_guard lock(mutex_);
        auto& queue = waiting_.at(device);
        // The sender holds its own pointer to the exchange, so it can still read the response
        // after the pop.
        queue.front()->response = std::move(response);
        queue.front()->answered = true;
        queue.pop_front();
    }
    answered_.notify_all();
}

void Network::refuse(int device, bool refused) {
    std::lock_guard lock(mutex_);
    refused_[device] = refused;
}

}  // namespace sim
