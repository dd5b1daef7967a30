/*
 * Thread pools that start threads on demand: spawn queues a task and starts a detached worker only
 * when idle threads cannot cover the queue. Workers hold the Shared block by shared_ptr, so it
 * outlives the pool. Runtime owns a general pool and a blocking pool, and run_blocking waits on a
 * OneShot for a job run on the blocking pool.
 */
#include "shell/runtime.h"

#include <algorithm>
#include <chrono>

namespace tarnel::shell {

namespace {
constexpr auto idle_timeout = std::chrono::seconds(10);
constexpr std::size_t worker_cap = 64;
constexpr std::size_t blocking_cap = 256;

// The pool whose task runs on this thread, if any: a pool destroyed from its own
// task must not wait for the very thread that destroys it.
thread_local const void* current_pool = nullptr;
}  // namespace

// A smaller max is raised to min, so (8, 4) becomes 8 and 8; no thread starts before the first
// spawn.
ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads)
    : shared_(std::make_shared<Shared>(min_threads, std::max(min_threads, max_threads))) {}

ThreadPool::~ThreadPool() {
    const std::size_t own_thread = current_pool == shared_.get() ? 1 : 0;
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
    // The destroying thread, when it is one of the pool's own, is still counted, so the wait stops
    // at one.
    shared_->all_gone.wait(lock, [&] { return shared_->threads == own_thread; });
}

void ThreadPool::spawn(std::function<void()> task) {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
    // For example, one idle thread and a queue of two after the push starts a new thread; with two
    // idle threads, one is woken instead.
    if (shared_->idle >= shared_->queue.size() || shared_->threads >= shared_->max_threads) {
        shared_->wake.notify_one();
        return;
    }
    ++shared_->threads;
    std::thread(work, shared_).detach();
}

std::size_t ThreadPool::thread_count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->threads;
}

void ThreadPool::work(std::shared_ptr<Shared> shared) {
    current_pool = shared.get();
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (shared->queue.empty()) {
            ++shared->idle;
            const bool woke = shared->wake.wait_for(
                lock, idle_timeout, [&] { return shared->stopping || !shared->queue.empty(); });
            --shared->idle;
            // A timed-out wait ends the thread only above min_threads; once stopping is set, every
            // thread leaves, even with tasks still queued.
            if (shared->stopping || (!woke && shared->threads > shared->min_threads)) break;
            if (shared->queue.empty()) continue;
        }
        auto task = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        // A task's failure must not take the pool's thread (or the process) with it.
        try {
            task();
        } catch (...) {
        }
        // Destroying the task before relocking runs the destructors of its captures outside the
        // mutex.
        task = nullptr;
        lock.lock();
    }
    --shared->threads;
    shared->all_gone.notify_all();
}

// A machine reporting 128 hardware threads gets a 128-thread worker ceiling, since the cap of 64
// rises to the minimum.
Runtime::Runtime()
    : workers_(std::max(2U, std::thread::hardware_concurrency()), worker_cap),
      blocking_(0, blocking_cap) {}

bool Runtime::run_blocking(std::function<void()> job) {
    auto [sender, receiver] = OneShot<bool>::make();
    blocking_.spawn([job = std::move(job), sender = std::make_shared<OneShot<bool>::Sender>(
                                               std::move(sender))]() mutable {
        job();
        sender->send(true);
    });
    // Returns true once the job has run; value_or(false) covers a receive that yields no value.
    return receiver.receive().value_or(false);
}

}  // namespace tarnel::shell
