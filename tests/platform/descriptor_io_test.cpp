#include "platform/descriptor_io.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

using platform::readSome;
using platform::writeAll;

namespace {

// A handler installed without SA_RESTART: a blocked read or write the
// signal lands in returns EINTR (or a short count) instead of going on.
struct InterruptingSignal {
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous, nullptr); }
    struct sigaction previous {};
};

// Signals `target` every millisecond until `stop`.
std::thread interrupter(pthread_t target, const std::atomic<bool>& stop) {
    return std::thread([target, &stop] {
        while (!stop) {
            pthread_kill(target, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

}  // namespace

// Signals land while the reader waits and while the writer is blocked on a
// full pipe: every byte still arrives, in order, and the end reads as 0.
TEST(DescriptorIo, SignalsNeitherLoseNorEndATransfer) {
    InterruptingSignal handler;
    auto* const previous = std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    std::string sent(4u << 20, '\0');
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>(i * 7 + i / 4096);
    }
    std::atomic<bool> stop = false;
    bool wrote = false;
    std::thread writer([&] {
        std::thread signals = interrupter(pthread_self(), stop);
        // The reader waits first, through a few signals.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wrote = writeAll(pipe.fds[1], sent);
        ::close(pipe.fds[1]);
        pipe.fds[1] = -1;
        signals.join();
    });
    std::thread signals = interrupter(pthread_self(), stop);
    std::string received;
    char buffer[1000];
    for (;;) {
        // Slow enough for the pipe to fill and the writer to block.
        if (received.size() % 100000 < sizeof buffer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const ssize_t got = readSome(pipe.fds[0], buffer, sizeof buffer);
        if (got < 0) {
            ADD_FAILURE() << "read failed, errno " << errno;
            ::close(pipe.fds[0]);  // the writer fails too, and ends
            pipe.fds[0] = -1;
            break;
        }
        if (got == 0) {
            break;
        }
        received.append(buffer, static_cast<size_t>(got));
    }
    stop = true;
    signals.join();
    writer.join();
    std::signal(SIGPIPE, previous);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST(DescriptorIo, FailuresAreReported) {
    Pipe pipe;
    ::close(pipe.fds[0]);
    pipe.fds[0] = -1;
    auto* const previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(writeAll(pipe.fds[1], "no reader"));
    EXPECT_TRUE(writeAll(pipe.fds[1], ""));  // nothing to write, nothing fails
    std::signal(SIGPIPE, previous);
    char byte;
    EXPECT_EQ(readSome(-1, &byte, 1), -1);
}
