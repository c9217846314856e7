#pragma once
// Network: the simulator's wire between the devices and the hub. A device's
// request (made on one of its worker threads) waits here until the simulator
// answers it, so the simulator decides, request by request, when each one
// arrives and whether it is cut: lost before the hub saw it, or after the hub
// stored it with the reply lost on the way back.
//
// Thread rules: `send` runs on device worker threads and blocks; every other
// method belongs to the simulator's thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/http.h"

namespace sim {

class Network {
  public:
    // `wake(device)` is called (on the sending thread) whenever a request of
    // that device starts waiting, so that whoever waits for it looks again.
    explicit Network(std::function<void(int device)> wake) : wake_(std::move(wake)) {}

    // Blocks until the simulator answers; a refused device gets no reply at once.
    http::Response send(int device, const http::Request& request);

    size_t waiting(int device) const;
    // The oldest waiting request of the device.
    http::Request first(int device) const;
    // Answers the oldest waiting request of the device (which must have one).
    void answer(int device, http::Response response);
    // Requests of the device get no reply until allowed again (a killed process).
    void refuse(int device, bool refused);

  private:
    struct Exchange {
        http::Request request;
        http::Response response;
        bool answered = false;
    };

    std::function<void(int)> wake_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::map<int, std::deque<std::shared_ptr<Exchange>>> waiting_;
    std::map<int, bool> refused_;
};

}  // namespace sim
