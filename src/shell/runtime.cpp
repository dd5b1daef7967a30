#include "shell/runtime.h"

#include <algorithm>
#include <chrono>

namespace tarnel::shell {

namespace {
constexpr auto idle_timeout = std::chrono::seconds(10);
constexpr std::size_t worker_cap = 64;
constexpr std::size_t blocking_cap = 256;
}  // namespace

ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads)
    : min_threads_(min_threads), max_threads_(std::max(min_threads, max_threads)) {}

ThreadPool::~ThreadPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    all_gone_.wait(lock, [&] { return threads_ == 0; });
}

void ThreadPool::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size() || threads_ >= max_threads_) {
        wake_.notify_one();
        return;
    }
    ++threads_;
    std::thread([this] { work(); }).detach();
}

std::size_t ThreadPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void ThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            ++idle_;
            const bool woke = wake_.wait_for(lock, idle_timeout,
                                             [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_ || (!woke && threads_ > min_threads_)) break;
            if (queue_.empty()) continue;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // A task's failure must not take the pool's thread (or the process) with it.
        try {
            task();
        } catch (...) {
        }
        task = nullptr;
        lock.lock();
    }
    --threads_;
    // Notified under the lock: the destructor may free the pool as soon as it sees 0.
    all_gone_.notify_all();
}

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
    return receiver.receive().value_or(false);
}

}  // namespace tarnel::shell
