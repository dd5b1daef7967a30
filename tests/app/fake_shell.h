/*
 * Test doubles for the shell: a backend with no toolkit, plus recording windows, menu items and an
 * opener. FakeShell builds a real shell::App on FakeBackend. Everything the backend creates or
 * receives lands in a FakeShellRecord the test shares, so windows, close callbacks, menu bars and
 * menu items can be inspected and driven after the App owns the backend. Services are registered
 * on builder before build, and posted work runs at once on the calling thread.
 */
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/menu.h"
#include "shell/opener.h"
#include "shell/window.h"

namespace tarnel::testing {

/// A window that records what the application asks of it.
class FakeWindow : public shell::Window {
public:
    explicit FakeWindow(shell::WindowDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

    const std::string& label() const override { return descriptor_.label; }
    void navigate(const std::string& url) override { record(navigations_, url); }
    // on_eval runs before the script is recorded, so a hook that reads scripts() sees only the
    // earlier ones.
    void eval(const std::string& script) override {
        if (on_eval) on_eval(script);
        record(scripts_, script);
    }
    void set_zoom(double factor) override { record(zooms_, factor); }
    void focus() override { ++focus_requests; }
    void unminimize() override { ++unminimize_requests; }
    void request_attention() override { ++attention_requests; }
    // is_focused reports the public focused flag, which tests set directly.
    bool is_focused() const override { return focused; }

    const shell::WindowDescriptor& descriptor() const { return descriptor_; }
    std::vector<std::string> navigations() const { return copy(navigations_); }
    std::vector<std::string> scripts() const { return copy(scripts_); }
    std::vector<double> zooms() const { return copy(zooms_); }

    /// Runs inside `eval`, before the script is recorded, on the calling thread.
    std::function<void(const std::string&)> on_eval;
    // The counters and focused are plain fields outside mutex_, unlike the recorded lists.
    int focus_requests = 0;
    int unminimize_requests = 0;
    int attention_requests = 0;
    bool focused = false;

private:
    // record and copy both take mutex_, so lists may be filled on one thread and read on another;
    // copy returns a snapshot.
    template <class T>
    void record(std::vector<T>& list, T value) {
        std::lock_guard lock(mutex_);
        list.push_back(std::move(value));
    }
    template <class T>
    std::vector<T> copy(const std::vector<T>& list) const {
        std::lock_guard lock(mutex_);
        return list;
    }

    shell::WindowDescriptor descriptor_;
    // mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> navigations_;
    std::vector<std::string> scripts_;
    std::vector<double> zooms_;
};

/// A menu item that remembers its enabled state.
class FakeMenuItem : public shell::MenuItem {
public:
    explicit FakeMenuItem(bool enabled) : enabled_(enabled) {}
    void set_enabled(bool enabled) override {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
    }
    bool enabled() const {
        std::lock_guard lock(mutex_);
        return enabled_;
    }

private:
    mutable std::mutex mutex_;
    bool enabled_;
};

/// What the fake backend saw; shared with the test, since the App owns the backend.
struct FakeShellRecord {
    // windows and on_closed grow together, so index i of each belongs to the same window.
    std::vector<std::shared_ptr<FakeWindow>> windows;
    std::vector<std::function<void()>> on_closed;
    std::vector<shell::MenuBar> menus;
    shell::MenuItems menu_items;
    // This is the last activation callback set_menu received; calling it with an id stands for a
    // click on that item.
    std::function<void(const std::string&)> activate_menu_item;
    int quit_requests = 0;
};

/// A backend without a toolkit: the calling thread counts as the main thread and
/// work posted to it runs at once.
class FakeBackend : public shell::Backend {
public:
    explicit FakeBackend(std::shared_ptr<FakeShellRecord> record) : record_(std::move(record)) {}

    std::expected<void, shell::ShellError> initialize(const shell::AppIdentity&) override { return {}; }
    bool on_main_thread() const override { return true; }
    void post_to_main(std::function<void()> work) override { work(); }
    // The delay is ignored: delayed work also runs at once, inside the call.
    void post_to_main_after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
    std::expected<std::shared_ptr<shell::Window>, shell::ShellError> create_window(
        const shell::WindowDescriptor& descriptor, std::function<void()> on_closed) override {
        // Every window is a FakeWindow, which is what lets open_window cast back to it.
        auto window = std::make_shared<FakeWindow>(descriptor);
        record_->windows.push_back(window);
        record_->on_closed.push_back(std::move(on_closed));
        return window;
    }
    std::expected<shell::MenuItems, shell::ShellError> set_menu(
        const shell::MenuBar& bar, std::function<void(const std::string& id)> on_activated) override {
        record_->menus.push_back(bar);
        record_->activate_menu_item = std::move(on_activated);
        shell::MenuItems items;
        for (const auto& submenu : bar.submenus) {
            for (const auto& entry : submenu.entries) {
                if (const auto* item = std::get_if<shell::AppMenuItem>(&entry)) {
                    // One FakeMenuItem is made per application item, keyed by id and starting at
                    // the entry's enabled flag, and a repeated id keeps the last one. Standard
                    // items and separators get none.
                    items[item->id] = std::make_shared<FakeMenuItem>(item->enabled);
                }
            }
        }
        // The same shared items go to the record and to the caller, so the test sees any state the
        // application changes.
        record_->menu_items = items;
        return items;
    }
    // run returns right after on_started, with no event loop.
    void run(std::function<void()> on_started) override { on_started(); }
    // quit only counts the request.
    void quit() override { ++record_->quit_requests; }

private:
    std::shared_ptr<FakeShellRecord> record_;
};

/// An opener that records the addresses and answers `result`.
class FakeOpener : public shell::Opener {
public:
    std::expected<void, shell::ShellError> open_url(const std::string& url) override {
        urls.push_back(url);
        return result;
    }
    std::expected<void, shell::ShellError> reveal(const std::string& path) override {
        revealed.push_back(path);
        return result;
    }

    std::vector<std::string> urls;
    std::vector<std::string> revealed;
    // A default-constructed result is success; each call is recorded before result is returned.
    std::expected<void, shell::ShellError> result;
};

/// An application on the fake backend. Register services and records on `builder`
/// first, then call `build`.
struct FakeShell {
    shell::Builder builder;
    std::shared_ptr<FakeShellRecord> record = std::make_shared<FakeShellRecord>();

    shell::App build(shell::AppConfig config = {}) {
        // An empty product name defaults to "Tarnel".
        if (config.identity.product_name.empty()) config.identity.product_name = "Tarnel";
        auto app =
            builder.build(std::move(config), std::make_unique<FakeBackend>(record), {"tarnel"}, "tarnel");
        // A build failure throws with the shell's message, failing the test at once.
        if (!app) throw std::runtime_error(app.error().message);
        return *app;
    }

    /// Opens a window labelled `label` through the application, as the start-up does.
    std::shared_ptr<FakeWindow> open_window(const shell::App& app, const std::string& label) {
        shell::WindowDescriptor descriptor;
        descriptor.label = label;
        // Going through App::create_window makes the backend record the window and its close
        // callback.
        auto window = app.create_window(std::move(descriptor));
        if (!window) throw std::runtime_error(window.error().message);
        return std::static_pointer_cast<FakeWindow>(*window);
    }

    /// Closes the `index`th window opened, as the toolkit would report it.
    void close_window(std::size_t index) { record->on_closed.at(index)(); }
};

}  // namespace tarnel::testing
