/*
 * Implements the application handle. Every App copy shares one AppCore holding the configuration,
 * the backend, the services in registration order, the typed records, the open windows and the
 * menu listeners. Builder::build moves the builder's parts into a new core, then initialises each
 * service in order and then the backend. run drives the backend's event loop, calling the setup
 * step and the ready event inside it, and the exit event and service shutdown after it. Window and
 * menu callbacks handed to the backend hold only a weak reference to the core, so they do nothing
 * once the last handle is gone.
 */
#include "shell/app.h"

#include <unistd.h>

#include <cstdio>
#include <set>

#include "shell/abort.h"

namespace tarnel::shell {

struct AppCore {
    AppConfig config;
    std::unique_ptr<Backend> backend;
    std::vector<std::string> args;
    std::string executable;
    // A vector rather than a map, so lookup is linear but registration order is kept for
    // initialisation, page scripts and reverse shutdown.
    std::vector<std::pair<std::type_index, std::shared_ptr<Service>>> services;
    std::map<std::type_index, std::shared_ptr<void>> records;
    Builder::Setup setup;
    Builder::AccessPolicy access_policy;
    Builder::CommandHandler command_handler;
    Runtime runtime;
    EventBus events;

    std::mutex windows_mutex;
    std::map<std::string, std::shared_ptr<Window>> windows;

    std::mutex menu_mutex;
    std::vector<std::function<void(const App&, const std::string&)>> menu_listeners;

    std::once_flag shutdown_once;
    // Services shut down in reverse registration order, at most once, whichever of run or restart
    // reaches this first.
    void shutdown_services() {
        std::call_once(shutdown_once, [&] {
            for (auto it = services.rbegin(); it != services.rend(); ++it) it->second->shutdown();
        });
    }
};

const AppConfig& App::config() const { return core_->config; }
const std::vector<std::string>& App::args() const { return core_->args; }
const std::string& App::executable() const { return core_->executable; }

void* App::record(std::type_index type) const {
    // Records are registered before the application is built and never change.
    return core_->records.at(type).get();
}

void* App::service_ptr(std::type_index type) const {
    // The first service registered under the type wins; an unregistered type ends the process
    // instead of returning null.
    for (const auto& [registered, service] : core_->services) {
        if (registered == type) return service.get();
    }
    abort_start("serviço não registrado", type.name());
}

// Returns null for an unknown label or for a window already closed, because on_closed removes it
// from the map.
std::shared_ptr<Window> App::window(const std::string& label) const {
    std::lock_guard lock(core_->windows_mutex);
    auto found = core_->windows.find(label);
    return found == core_->windows.end() ? nullptr : found->second;
}

std::expected<std::shared_ptr<Window>, ShellError> App::create_window(WindowDescriptor descriptor) const {
    // Off the main thread, the request is posted there and this thread blocks on the one-shot
    // channel; when receive yields no value, an error is returned instead.
    if (!on_main_thread()) {
        auto [sender, receiver] = OneShot<std::expected<std::shared_ptr<Window>, ShellError>>::make();
        run_on_main([app = *this, descriptor = std::move(descriptor),
                     sender = std::make_shared<decltype(sender)>(std::move(sender))]() mutable {
            sender->send(app.create_window(std::move(descriptor)));
        });
        return receiver.receive().value_or(
            std::unexpected(ShellError{"the event loop ended before the window was created"}));
    }
    // Copied before the descriptor is handed on, for use as the close callback's key and the map
    // key.
    const std::string label = descriptor.label;
    std::weak_ptr<AppCore> weak_core = core_;
    // Weak, so a window outliving the last App handle does not keep the core alive; closing it
    // then changes nothing.
    auto on_closed = [weak_core, label] {
        if (auto core = weak_core.lock()) {
            std::lock_guard lock(core->windows_mutex);
            core->windows.erase(label);
        }
    };
    // Each service may contribute a script to every new page; empty scripts are skipped.
    for (const auto& [type, service] : core_->services) {
        if (auto script = service->page_script(); !script.empty()) descriptor.service_scripts.push_back(script);
    }
    // Page commands go through dispatch with a fresh handle, but only while the core still exists.
    descriptor.on_command = [weak_core](CommandCall call) {
        if (auto core = weak_core.lock()) App(core).dispatch(std::move(call));
    };
    auto window = core_->backend->create_window(descriptor, std::move(on_closed));
    if (!window) return window;
    // Registered only after the backend succeeded; a second window with the same label replaces
    // the first in the map.
    std::lock_guard lock(core_->windows_mutex);
    core_->windows[label] = *window;
    return window;
}

std::expected<MenuItems, ShellError> App::set_menu(const MenuBar& bar) const {
    // Only application items are checked; separators and other entry kinds pass. Two items with
    // the identifier "reload", for example, fail before the backend sees the bar.
    std::set<std::string> ids;
    for (const auto& submenu : bar.submenus) {
        for (const auto& entry : submenu.entries) {
            const auto* item = std::get_if<AppMenuItem>(&entry);
            if (!item) continue;
            if (item->id.empty()) {
                return std::unexpected(ShellError{"menu item without identifier: " + item->label});
            }
            if (!ids.insert(item->id).second) {
                return std::unexpected(ShellError{"menu item identifier used twice: " + item->id});
            }
        }
    }
    std::weak_ptr<AppCore> weak_core = core_;
    return core_->backend->set_menu(bar, [weak_core](const std::string& id) {
        auto core = weak_core.lock();
        if (!core) return;
        // Listeners are copied under the lock and called without it, so a listener may register
        // another without deadlocking; a listener added during an activation first runs on the
        // next one.
        std::vector<std::function<void(const App&, const std::string&)>> listeners;
        {
            std::lock_guard lock(core->menu_mutex);
            listeners = core->menu_listeners;
        }
        const App app(core);
        for (const auto& listener : listeners) listener(app, id);
    });
}

void App::on_menu_event(std::function<void(const App&, const std::string& id)> listener) const {
    std::lock_guard lock(core_->menu_mutex);
    core_->menu_listeners.push_back(std::move(listener));
}

// The access decision comes before any command code runs; names without a grant
// (unknown ones included) are refused by it.
void App::dispatch(CommandCall call) const {
    const auto& policy = core_->access_policy;
    // With no policy set, every call is refused.
    if (!policy || !policy(call.name, call.window_label, call.page_url)) {
        call.reply.reject(refusal(call.name));
        return;
    }
    const auto& handler = core_->command_handler;
    // A missing handler, or one returning false, rejects with a not-found text distinct from the
    // access refusal.
    if (!handler || !handler(*this, call)) call.reply.reject("Command " + call.name + " not found");
}

void App::run_on_main(std::function<void()> work) const {
    core_->backend->post_to_main(std::move(work));
}

void App::run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) const {
    core_->backend->post_to_main_after(delay, std::move(work));
}

bool App::on_main_thread() const { return core_->backend->on_main_thread(); }
void App::spawn(std::function<void()> task) const { core_->runtime.spawn(std::move(task)); }
Runtime& App::runtime() const { return core_->runtime; }
EventBus& App::events() const { return core_->events; }

void App::emit(const std::string& event, const nlohmann::ordered_json& payload) const {
    core_->events.emit(event, payload);
}

void App::quit() const {
    // The posted work holds the core strongly, so the backend still exists when the work runs.
    run_on_main([core = core_] { core->backend->quit(); });
}

void App::restart() const {
    // Services shut down and stdio buffers are flushed first, because execv replaces the process
    // without running destructors or exit handlers.
    core_->shutdown_services();
    std::fflush(nullptr);
    std::vector<char*> argv;
    // The pointers refer into core_->args, which stays alive since execv does not return on
    // success.
    for (const auto& arg : core_->args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(core_->executable.c_str(), argv.data());
    // Reached only when execv fails.
    abort_start("falha ao reiniciar o Tarnel", "execv failed");
}

void App::run(std::function<void(const App&, RunEvent)> on_event) const {
    // The setup step runs inside the loop's start callback; a failure ends the process instead of
    // returning, and ready is delivered only after setup succeeded.
    core_->backend->run([&] {
        if (core_->setup) {
            if (auto result = core_->setup(*this); !result) {
                abort_start("falha na preparação do Tarnel", result.error().message);
            }
        }
        on_event(*this, RunEvent::ready);
    });
    // The exit event is delivered before the services shut down, so its handler can still use
    // them.
    on_event(*this, RunEvent::exit);
    core_->shutdown_services();
}

std::expected<App, ShellError> Builder::build(AppConfig config, std::unique_ptr<Backend> backend,
                                              std::vector<std::string> args, std::string executable) {
    auto core = std::make_shared<AppCore>();
    core->config = std::move(config);
    core->backend = std::move(backend);
    core->args = std::move(args);
    core->executable = std::move(executable);
    core->services = std::move(services_);
    core->records = std::move(records_);
    core->setup = std::move(setup_);
    core->access_policy = std::move(access_policy_);
    core->command_handler = std::move(command_handler_);
    App app(core);
    // Services initialise in registration order with a handle to the new core; the first failure
    // is returned as the build's error.
    for (auto& [type, service] : core->services) {
        if (auto ready = service->initialize(app); !ready) return std::unexpected(ready.error());
    }
    // The backend starts only after every service has initialised.
    if (auto started = core->backend->initialize(core->config.identity); !started) {
        return std::unexpected(started.error());
    }
    return app;
}

}  // namespace tarnel::shell
