/*
 * Starts an operation when none is running; its finish callback starts the next one or marks the
 * queue idle.
 */
#include "engine/serial.h"

void Serial::add(Operation operation) {
    waiting_.push_back(std::move(operation));
    if (!running_) {
        next();
    }
}

void Serial::next() {
    if (waiting_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    auto operation = std::move(waiting_.front());
    waiting_.pop_front();
    operation([this] { next(); });
}
