#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/error.h"
#include "shell/menu.h"
#include "shell/window.h"

namespace tarnel::shell {

/// What the toolkit needs to know of the application.
struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
    /// Default window icon: RGBA rows, top to bottom.
    std::vector<std::uint8_t> icon_rgba;
    int icon_size = 0;
};

/// The toolkit behind the window shell. Everything but `post_to_main` and
/// `on_main_thread` is called on the main thread.
class Backend {
public:
    virtual ~Backend() = default;

    /// Starts the toolkit; called after the services have initialised.
    virtual std::expected<void, ShellError> initialize(const AppIdentity& identity) = 0;
    virtual bool on_main_thread() const = 0;
    virtual void post_to_main(std::function<void()> work) = 0;
    /// Like post_to_main, once `delay` has passed.
    virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    virtual std::expected<std::shared_ptr<Window>, ShellError> create_window(
        const WindowDescriptor& descriptor, std::function<void()> on_closed) = 0;
    /// Gives every window created from now on this menu bar; `on_activated` receives
    /// the identifier of each activated application item, on the main thread.
    virtual std::expected<MenuItems, ShellError> set_menu(
        const MenuBar& bar, std::function<void(const std::string& id)> on_activated) = 0;
    /// Runs the event loop until `quit` or until the last window has closed.
    virtual void run(std::function<void()> on_started) = 0;
    virtual void quit() = 0;
};

}  // namespace tarnel::shell
