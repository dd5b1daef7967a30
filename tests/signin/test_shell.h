#pragma once
// A window shell without a toolkit for the sign-in tests: a main thread of its own,
// windows and message dialogs that write what they are asked to do into a journal.
// Everything else (the runtime, the services, the application handle) is the real shell.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/build_config.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/menu.h"
#include "shell/deep_links.h"
#include "shell/dialogs.h"
#include "shell/instance_guard.h"

namespace tarnel::testing {

/// The window and dialog requests of one application, in the order they were made.
class Journal {
public:
    void add(std::string entry) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        changed_.notify_all();
    }

    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    /// Waits until at least `count` entries are there; the limit only keeps a broken
    /// build from hanging the test run.
    std::vector<std::string> wait_for(std::size_t count) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return entries_.size() >= count; });
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> entries_;
};

class JournalWindow : public shell::Window {
public:
    JournalWindow(std::string label, std::shared_ptr<Journal> journal)
        : label_(std::move(label)), journal_(std::move(journal)) {}

    const std::string& label() const override { return label_; }
    void navigate(const std::string& url) override { journal_->add("navigate " + url); }
    void eval(const std::string&) override {}
    void set_zoom(double) override {}
    void focus() override { journal_->add("focus"); }
    void unminimize() override { journal_->add("unminimize"); }
    void request_attention() override {}
    bool is_focused() const override { return false; }

private:
    std::string label_;
    std::shared_ptr<Journal> journal_;
};

/// Runs posted work in order on a thread of its own, which plays the main thread.
class JournalBackend : public shell::Backend {
public:
    explicit JournalBackend(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {
        // Detached: the thread owns the queue with the backend and waits on it for good.
        std::thread main([state = state_] {
            std::unique_lock lock(state->mutex);
            for (;;) {
                state->ready.wait(lock, [&] { return !state->queue.empty(); });
                auto work = std::move(state->queue.front());
                state->queue.pop_front();
                lock.unlock();
                work();
                lock.lock();
            }
        });
        state_->id = main.get_id();
        main.detach();
    }

    std::expected<void, shell::ShellError> initialize(const shell::AppIdentity&) override { return {}; }
    bool on_main_thread() const override { return std::this_thread::get_id() == state_->id; }

    void post_to_main(std::function<void()> work) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->queue.push_back(std::move(work));
        }
        state_->ready.notify_one();
    }

    // Time does not matter to these tests.
    void post_to_main_after(std::chrono::milliseconds, std::function<void()> work) override {
        post_to_main(std::move(work));
    }

    std::expected<std::shared_ptr<shell::Window>, shell::ShellError> create_window(
        const shell::WindowDescriptor& descriptor, std::function<void()>) override {
        journal_->add("create " + descriptor.label + " " + descriptor.url);
        return std::make_shared<JournalWindow>(descriptor.label, journal_);
    }

    void run(std::function<void()> on_started) override {
        auto [sender, receiver] = shell::OneShot<bool>::make();
        post_to_main([&, sender = std::make_shared<decltype(sender)>(std::move(sender))] {
            on_started();
            sender->send(true);
        });
        receiver.receive();
    }

    std::expected<shell::MenuItems, shell::ShellError> set_menu(const shell::MenuBar&,
                                                                 std::function<void(const std::string&)>) override {
        return shell::MenuItems{};
    }

    void quit() override {}

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> queue;
        std::thread::id id;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<Journal> journal_;
};

class JournalDialogs : public shell::Dialogs {
public:
    explicit JournalDialogs(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    std::expected<void, shell::ShellError> initialize(shell::App&) override { return {}; }

    void show_message(const std::string& title, const std::string& text, shell::MessageKind kind) override {
        const char* kind_name = kind == shell::MessageKind::error ? "error" : "other";
        journal_->add("dialog " + title + " [" + kind_name + "] " + text);
    }

    void show_save_panel(const std::string&, std::function<void(SaveOutcome)>) override {}

private:
    std::shared_ptr<Journal> journal_;
};

/// An application with the instance guard, the deep-link service and journal dialogs,
/// built from the real build-time configuration.
struct JournalApp {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::unique_ptr<shell::App> app;

    explicit JournalApp(std::vector<std::string> args = {"tarnel"},
                        shell::InstanceGuard::Callback on_second_instance = nullptr) {
        shell::Builder builder;
        if (on_second_instance) {
            builder.service<shell::InstanceGuard>(
                std::make_shared<shell::InstanceGuard>(std::move(on_second_instance)));
        }
        builder.service<shell::DeepLinks>(std::make_shared<shell::DeepLinks>())
            .service<shell::Dialogs>(std::make_shared<JournalDialogs>(journal));
        auto built = builder.build(shell_config(build_config()), std::make_unique<JournalBackend>(journal),
                                   std::move(args), "/nonexistent/tarnel");
        if (built) app = std::make_unique<shell::App>(*built);
    }

    /// Ends the application as the event loop's end does: the services shut down (the
    /// guard removes its socket). The core stays alive, reachable, until the process
    /// ends, because detached tasks may still hold it, as they may in the program.
    ~JournalApp() {
        if (!app) return;
        app->run([](const shell::App&, shell::RunEvent) {});
        static auto* parked = new std::vector<shell::App>();
        parked->push_back(*app);
    }
};

}  // namespace tarnel::testing
