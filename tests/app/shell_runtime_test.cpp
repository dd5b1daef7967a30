#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace tarnel::shell {
namespace {

using namespace std::chrono_literals;

// A burst of waiting tasks: the pool grows to its cap, never one thread per task,
// and every task finishes once what they wait for arrives.
TEST(Runtime, BurstOfWaitingTasksNeitherExplodesNorDeadlocks) {
    Runtime runtime;
    constexpr int tasks = 1000;
    auto [release_sender, release] = OneShot<bool>::make();
    auto released = std::make_shared<std::optional<bool>>();
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    std::size_t peak_threads = 0;
    auto gate = std::make_shared<OneShot<bool>::Receiver>(std::move(release));
    std::once_flag once;
    for (int i = 0; i < tasks; ++i) {
        runtime.spawn([&, gate] {
            std::call_once(once, [&] { *released = gate->receive(); });
            std::lock_guard lock(mutex);
            ++done;
            peak_threads = std::max(peak_threads, runtime.workers().thread_count());
            changed.notify_all();
        });
    }
    // Many tasks now wait (inside call_once) for the gate; open it from this thread.
    std::this_thread::sleep_for(50ms);
    release_sender.send(true);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return done == tasks; })) << done << " of " << tasks;
    EXPECT_EQ(**released, true);
    EXPECT_LE(peak_threads, 64U);
    EXPECT_LE(runtime.workers().thread_count(), 64U);
}

// Tasks that wait on each other through channels finish as long as the chain fits the pool.
TEST(Runtime, TasksWaitingOnLaterTasksFinish) {
    Runtime runtime;
    constexpr int chain = 40;
    std::vector<OneShot<int>::Sender> senders;
    std::vector<std::shared_ptr<OneShot<int>::Receiver>> receivers;
    for (int i = 0; i < chain; ++i) {
        auto [sender, receiver] = OneShot<int>::make();
        senders.push_back(std::move(sender));
        receivers.push_back(std::make_shared<OneShot<int>::Receiver>(std::move(receiver)));
    }
    auto [result_sender, result] = OneShot<int>::make();
    auto result_holder = std::make_shared<OneShot<int>::Sender>(std::move(result_sender));
    // Task i waits for task i+1; the last one starts the chain.
    for (int i = 0; i < chain; ++i) {
        auto sender = std::make_shared<OneShot<int>::Sender>(std::move(senders[i]));
        auto next = i + 1 < chain ? receivers[i + 1] : nullptr;
        runtime.spawn([sender, next, result_holder, i] {
            const int value = next ? next->receive().value_or(-1000) + 1 : 1;
            if (i == 0) result_holder->send(value);
            sender->send(value);
        });
    }
    EXPECT_EQ(result.receive(), chain);
}

TEST(OneShot, ASenderGoneWithoutSendingClosesTheChannel) {
    auto [sender, receiver] = OneShot<std::string>::make();
    std::thread([sender = std::move(sender)]() mutable { auto dropped = std::move(sender); }).join();
    EXPECT_EQ(receiver.receive(), std::nullopt);

    auto [sender2, receiver2] = OneShot<std::string>::make();
    std::thread([&, sender2 = std::move(sender2)]() mutable { sender2.send("valor"); }).join();
    EXPECT_EQ(receiver2.receive(), "valor");
}

TEST(Runtime, RunBlockingWaitsForTheJobOnTheBlockingPool) {
    Runtime runtime;
    std::thread::id caller = std::this_thread::get_id(), ran_on;
    EXPECT_TRUE(runtime.run_blocking([&] { ran_on = std::this_thread::get_id(); }));
    EXPECT_NE(ran_on, caller);
    EXPECT_FALSE(runtime.run_blocking([] { throw std::runtime_error("falhou"); }));

    // Also from a worker, as the periodic update task does.
    auto [sender, receiver] = OneShot<bool>::make();
    runtime.spawn([&runtime, sender = std::make_shared<OneShot<bool>::Sender>(std::move(sender))] {
        sender->send(runtime.run_blocking([] { std::this_thread::sleep_for(10ms); }));
    });
    EXPECT_EQ(receiver.receive(), true);
}

// The last owner of a pool can be one of the pool's own tasks (an App handle dropped
// on a worker). The pool must shut down instead of waiting for the thread it runs on.
TEST(ThreadPool, APoolDroppedByItsOwnTaskShutsDown) {
    auto pool = std::make_shared<ThreadPool>(1, 4);
    std::promise<void> dropped;
    auto done = dropped.get_future();
    std::weak_ptr<ThreadPool> watch = pool;
    pool->spawn([pool = std::move(pool), &dropped]() mutable {
        pool.reset();
        dropped.set_value();
    });
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tarnel::shell
