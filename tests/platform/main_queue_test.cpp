/*
 * Checks two task queues that share MainQueue's clock and handle types. ManualQueue is stepped by
 * hand with advance(), so its tests can stop one millisecond before a due time and then cross it.
 * GlibMainQueue runs in real time on a private GMainContext, which the tests pump with
 * iterateUntil, so its tasks run on the test's own thread. For both, a posted task waits until the
 * queue is driven, other threads may post, and a cancelled handle no longer fires.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/glib_main_queue.h"
#include "support/manual_queue.h"

using namespace std::chrono_literals;
using platform::GlibMainQueue;
using platform::MainQueue;
using platform::ManualQueue;

TEST(ManualQueue, RunsTasksByDueTimeThenPostingOrder) {
    ManualQueue queue;
    std::string order;
    queue.postAfter(2000ms, [&] { order += "c"; });
    queue.postAfter(50ms, [&] { order += "a"; });
    queue.postAfter(50ms, [&] { order += "b"; });
    queue.post([&] { order += "0"; });
    EXPECT_EQ(order, "");  // never inside the posting call

    // advance() returns how many tasks it ran: at 49 ms only the undelayed one is due, and the two
    // at 50 ms are not.
    EXPECT_EQ(queue.advance(49ms), 1u);
    EXPECT_EQ(order, "0");
    queue.advance(1ms);
    EXPECT_EQ(order, "0ab");
    // 49 + 1 + 1949 makes 1999 ms, one short of the task at 2000 ms.
    queue.advance(1949ms);
    EXPECT_EQ(order, "0ab");
    queue.advance(1ms);
    EXPECT_EQ(order, "0abc");
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(ManualQueue, TasksSeeTheClockAtTheirDueTimeAndMayPostMore) {
    auto start = MainQueue::Clock::time_point(1'700'000'000s);
    ManualQueue queue(start);
    std::vector<std::chrono::milliseconds> seen;
    auto record = [&] {
        seen.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(queue.now() - start));
    };
    queue.postAfter(1000ms, [&] {
        record();
        // While a task runs, the clock stands at its due time, so these two fall due at 1500 ms
        // and 1000 ms, and the order seen is 1000, 1000, 1500. Only after that does the clock move
        // on to the full 10 s.
        queue.postAfter(500ms, record);  // falls inside the same advance
        queue.post(record);
    });
    queue.advance(10s);
    EXPECT_EQ(seen, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms, 1500ms}));
    EXPECT_EQ(queue.now(), start + 10s);
    EXPECT_DOUBLE_EQ(queue.nowSeconds(), 1'700'000'010.0);
}

TEST(ManualQueue, CancelDropsOnlyThatTask) {
    ManualQueue queue;
    int ran = 0;
    auto first = queue.postAfter(2s, [&] { ran += 1; });
    // The tasks add 1 and 10, so the sum tells which of them ran.
    queue.postAfter(2s, [&] { ran += 10; });
    queue.cancel(first);
    // Cancelling a handle twice, or cancelling 0, must do nothing.
    queue.cancel(first);
    queue.cancel(0);
    queue.advance(5s);
    EXPECT_EQ(ran, 10);
}

// The debounce pattern: each change cancels the pending task and posts anew.
TEST(ManualQueue, RescheduledTaskRunsOnceAfterTheLastPost) {
    ManualQueue queue;
    int runs = 0;
    MainQueue::Handle pending = 0;
    auto schedule = [&] {
        // On the first call `pending` is still 0, so this cancels nothing.
        queue.cancel(pending);
        pending = queue.postAfter(2s, [&] { ++runs; });
    };
    schedule();
    queue.advance(1s);
    schedule();
    // The second post at 1 s moved the due time from 2 s to 3 s. The clock now stands at 2.999 s,
    // past the first due time, yet nothing may have run.
    queue.advance(1999ms);
    EXPECT_EQ(runs, 0);
    queue.advance(1ms);
    EXPECT_EQ(runs, 1);
    queue.advance(10s);
    EXPECT_EQ(runs, 1);
}

TEST(ManualQueue, RepeatingTaskRunsEveryIntervalUntilItCancelsItself) {
    ManualQueue queue;
    int ticks = 0;
    MainQueue::Handle timer = 0;
    // The task captures `timer` by reference because the handle exists only once postEvery has
    // returned; the first run comes a whole interval later, when it is set.
    timer = queue.postEvery(15s, [&] {
        if (++ticks == 3) {
            queue.cancel(timer);
        }
    });
    queue.advance(14s);
    EXPECT_EQ(ticks, 0);
    queue.advance(1s);
    EXPECT_EQ(ticks, 1);
    // One advance from 15 s to 45 s covers two intervals, giving ticks at 30 s and 45 s. The third
    // tick cancels the timer from inside its own task.
    queue.advance(30s);
    EXPECT_EQ(ticks, 3);
    queue.advance(60s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(ManualQueue, RunUntilWaitsForPostsFromOtherThreads) {
    ManualQueue queue;
    auto start = queue.now();
    int results = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            std::this_thread::sleep_for(10ms);
            // `results` can be a plain int: only the posting happens on the worker, while the task
            // runs on the test's thread inside runUntil.
            queue.post([&] { ++results; });
        });
    }
    EXPECT_TRUE(queue.runUntil([&] { return results == 4; }));
    for (auto& worker : workers) {
        worker.join();
    }
    // runUntil waits in real time and leaves the queue's own clock where it was.
    EXPECT_EQ(queue.now(), start);
    EXPECT_FALSE(queue.runUntil([] { return false; }, 20ms));
}

namespace {

// Iterates a private context until `done` or a generous real-time limit.
bool iterateUntil(GMainContext* context, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // TRUE blocks until some source is ready, so the deadline is looked at only between
        // iterations. Callers need a task on its way to wake it.
        g_main_context_iteration(context, TRUE);
    }
    return done();
}

// Members are set up in order, so the context exists before the queue that uses it, and the
// destructor drops the queue before giving up its own reference to the context.
struct GlibQueue : ::testing::Test {
    GMainContext* context = g_main_context_new();
    std::unique_ptr<GlibMainQueue> queue = std::make_unique<GlibMainQueue>(context);
    ~GlibQueue() override {
        queue.reset();
        g_main_context_unref(context);
    }
};

}  // namespace

TEST_F(GlibQueue, RunsPostsInOrderOnTheContextThread) {
    std::string order;
    auto thread = std::this_thread::get_id();
    bool sameThread = true;
    // Posted first but due last, so "abct" shows that the delay counts and not the order of
    // posting.
    queue->postAfter(30ms, [&] { order += "t"; });
    for (char c : std::string("abc")) {
        queue->post([&, c] {
            order += c;
            sameThread = sameThread && std::this_thread::get_id() == thread;
        });
    }
    EXPECT_EQ(order, "");
    EXPECT_TRUE(iterateUntil(context, [&] { return order.size() == 4; }));
    EXPECT_EQ(order, "abct");
    EXPECT_TRUE(sameThread);
}

TEST_F(GlibQueue, CancelledAndRepeatingTasks) {
    int cancelledRuns = 0;
    int ticks = 0;
    auto doomed = queue->postAfter(20ms, [&] { ++cancelledRuns; });
    queue->cancel(doomed);
    MainQueue::Handle timer = 0;
    timer = queue->postEvery(5ms, [&] {
        if (++ticks == 3) {
            queue->cancel(timer);
        }
    });
    bool late = false;
    // Marks the end of the watch: by 60 ms the cancelled task, due at 20 ms, and a fourth tick
    // would have shown up.
    queue->postAfter(60ms, [&] { late = true; });
    EXPECT_TRUE(iterateUntil(context, [&] { return late; }));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(cancelledRuns, 0);
}

// Delays past 2^32 milliseconds (49.7 days) wait their whole time instead of
// wrapping around to a few milliseconds.
TEST_F(GlibQueue, LongDelaysDoNotFireEarly) {
    const MainQueue::Duration wrapsToFiveMs = 4294967296ms + 5ms;
    std::string fired;
    // Cut to 32 bits, the first delay would become 5 ms and 4294968 s would become 704 ms, both
    // inside the 1 s watched below. The largest duration also checks that adding it to the current
    // time does not overflow.
    for (MainQueue::Duration delay :
         {wrapsToFiveMs, MainQueue::Duration(4294968s), MainQueue::Duration(3650 * 24h),
          MainQueue::Duration::max()}) {
        queue->postAfter(delay, [&] { fired += "once "; });
    }
    queue->postEvery(wrapsToFiveMs, [&] { fired += "every "; });
    bool later = false;
    queue->postAfter(1s, [&] { later = true; });
    EXPECT_TRUE(iterateUntil(context, [&] { return later; }));
    EXPECT_EQ(fired, "");
}

TEST_F(GlibQueue, PostsFromWorkerThreadsArrive) {
    int ran = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&] {
            for (int j = 0; j < 100; ++j) {
                queue->post([&] { ++ran; });
            }
        });
    }
    EXPECT_TRUE(iterateUntil(context, [&] { return ran == 800; }));
    for (auto& worker : workers) {
        worker.join();
    }
}

TEST_F(GlibQueue, DestroyingTheQueueDropsWaitingTasks) {
    bool ran = false;
    queue->postAfter(1ms, [&] { ran = true; });
    queue->post([&] { ran = true; });
    // The context has not been iterated yet, so both tasks are still waiting. The sleep then
    // carries the delayed one past its due time, and the loop runs whatever is left.
    queue.reset();
    g_usleep(5000);
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_FALSE(ran);
}
