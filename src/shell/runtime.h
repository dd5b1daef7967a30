#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarnel::shell {

/// A pool of threads that grows while every thread is busy, up to a cap, and
/// shrinks again when threads stay idle. Tasks that wait (on the network, on a
/// panel) hold a thread, so the pool grows instead of starving the queue; the
/// cap keeps a burst of tasks from spawning a thread each.
class ThreadPool {
public:
    ThreadPool(std::size_t min_threads, std::size_t max_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /// Queues a task. Never blocks; safe from any thread, also from a task.
    void spawn(std::function<void()> task);

    /// Threads alive right now (for tests and diagnostics).
    std::size_t thread_count() const;

private:
    // Shared with the threads, so that a thread whose task dropped the pool can
    // still finish its loop after the pool object is gone.
    struct Shared {
        Shared(std::size_t min, std::size_t max) : min_threads(min), max_threads(max) {}
        const std::size_t min_threads;
        const std::size_t max_threads;
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable all_gone;
        std::deque<std::function<void()>> queue;
        std::size_t threads = 0;
        std::size_t idle = 0;
        bool stopping = false;
    };

    static void work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};

/// A value handed once from one thread to another. A sender destroyed without
/// sending closes the channel, and the receiver sees an empty optional.
template <class T>
class OneShot {
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
        bool closed = false;
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Sender(Sender&&) = default;
        Sender& operator=(Sender&&) = default;
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() { close(); }

        void send(T value) {
            if (!state_) return;
            {
                std::lock_guard lock(state_->mutex);
                state_->value = std::move(value);
                state_->closed = true;
            }
            state_->ready.notify_all();
            state_.reset();
        }

    private:
        void close() {
            if (!state_) return;
            {
                std::lock_guard lock(state_->mutex);
                state_->closed = true;
            }
            state_->ready.notify_all();
            state_.reset();
        }
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

        /// Waits for the value; empty when the sender went away without sending.
        std::optional<T> receive() {
            std::unique_lock lock(state_->mutex);
            state_->ready.wait(lock, [&] { return state_->closed; });
            return std::move(state_->value);
        }

    private:
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

/// The asynchronous runtime: worker threads for tasks and a blocking pool for
/// long sleeps and other blocking jobs.
class Runtime {
public:
    Runtime();

    void spawn(std::function<void()> task) { workers_.spawn(std::move(task)); }
    void spawn_blocking(std::function<void()> job) { blocking_.spawn(std::move(job)); }

    /// Runs a job on the blocking pool and waits for it; false when the job failed
    /// to run to its end (it threw).
    bool run_blocking(std::function<void()> job);

    const ThreadPool& workers() const { return workers_; }

private:
    ThreadPool workers_;
    ThreadPool blocking_;
};

}  // namespace tarnel::shell
