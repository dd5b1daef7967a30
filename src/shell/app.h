#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/backend.h"
#include "shell/error.h"
#include "shell/events.h"
#include "shell/menu.h"
#include "shell/runtime.h"
#include "shell/service.h"
#include "shell/window.h"

namespace tarnel::shell {

/// Build-time data the shell and its services read.
struct AppConfig {
    AppIdentity identity;
    /// Settings by service name, as JSON values.
    std::map<std::string, nlohmann::json> service_settings;
};

enum class RunEvent {
    ready,
    /// Delivered once, after the event loop has stopped.
    exit,
};

class Builder;
struct AppCore;

/// The application handle: cheap to copy, usable from any thread.
class App {
public:
    const AppConfig& config() const;
    /// The launch's command line and the executable, as recorded at process start.
    const std::vector<std::string>& args() const;
    const std::string& executable() const;

    /// The shared record of type T registered with the builder.
    template <class T>
    T& state() const {
        return *static_cast<T*>(record(typeid(T)));
    }

    /// The service registered under interface type S.
    template <class S>
    S& service() const {
        return *static_cast<S*>(service_ptr(typeid(S)));
    }

    std::shared_ptr<Window> window(const std::string& label) const;
    /// Creates a window; from another thread the call waits for the main thread.
    std::expected<std::shared_ptr<Window>, ShellError> create_window(WindowDescriptor descriptor) const;

    /// Attaches the menu bar to every window created from now on; main thread only.
    /// Fails on an empty or repeated application item identifier.
    std::expected<MenuItems, ShellError> set_menu(const MenuBar& bar) const;
    /// Adds a listener for the application's own menu items; it runs on the main thread.
    void on_menu_event(std::function<void(const App&, const std::string& id)> listener) const;

    void run_on_main(std::function<void()> work) const;
    void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) const;
    bool on_main_thread() const;
    void spawn(std::function<void()> task) const;
    Runtime& runtime() const;
    EventBus& events() const;
    void emit(const std::string& event, const nlohmann::ordered_json& payload) const;

    /// Ends the event loop; the exit event follows.
    void quit() const;
    /// Shuts the services down and replaces the process with a fresh start of the
    /// executable, keeping its command line.
    [[noreturn]] void restart() const;

    /// Runs the event loop; returns after the exit event has been handled.
    void run(std::function<void(const App&, RunEvent)> on_event) const;

private:
    friend class Builder;
    explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
    void* record(std::type_index type) const;
    void dispatch(CommandCall call) const;
    void* service_ptr(std::type_index type) const;

    std::shared_ptr<AppCore> core_;
};

/// Assembles the application: services in order, shared records, the setup step.
class Builder {
public:
    using Setup = std::function<std::expected<void, ShellError>(const App&)>;
    /// Decides whether a page may call a command: command, window label, page URL.
    using AccessPolicy = std::function<bool(const std::string&, const std::string&, const std::string&)>;
    /// Handles an admitted command call; false when it does not know the command.
    using CommandHandler = std::function<bool(const App&, CommandCall&)>;

    template <class S>
    Builder& service(std::shared_ptr<S> service) {
        services_.emplace_back(typeid(S), std::move(service));
        return *this;
    }

    template <class T>
    Builder& manage(std::shared_ptr<T> record) {
        records_.emplace(typeid(T), std::move(record));
        return *this;
    }

    Builder& setup(Setup setup) {
        setup_ = std::move(setup);
        return *this;
    }

    Builder& access_policy(AccessPolicy policy) {
        access_policy_ = std::move(policy);
        return *this;
    }

    Builder& command_handler(CommandHandler handler) {
        command_handler_ = std::move(handler);
        return *this;
    }

    /// Initialises the services in order, then the toolkit.
    std::expected<App, ShellError> build(AppConfig config, std::unique_ptr<Backend> backend,
                                         std::vector<std::string> args, std::string executable);

private:
    std::vector<std::pair<std::type_index, std::shared_ptr<Service>>> services_;
    std::map<std::type_index, std::shared_ptr<void>> records_;
    Setup setup_;
    AccessPolicy access_policy_;
    CommandHandler command_handler_;
};

}  // namespace tarnel::shell
