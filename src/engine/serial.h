#pragma once
// Serial: runs asynchronous operations one at a time, in the order they were
// added. Each operation gets a `finish` callback and calls it once, when it
// is over; the next one starts then.
//
// Thread rules: one thread (the main thread) only.

#include <deque>
#include <functional>

class Serial {
  public:
    using Finish = std::function<void()>;
    using Operation = std::function<void(Finish finish)>;

    void add(Operation operation);

  private:
    void next();

    std::deque<Operation> waiting_;
    bool running_ = false;
};
