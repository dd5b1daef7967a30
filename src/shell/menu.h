#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tarnel::shell {

/// A menu item the application keeps a handle to. Calls from any thread are
/// carried out on the main thread.
class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual void set_enabled(bool enabled) = 0;
};

/// An item of the application's own: its activation reaches the menu-event
/// listeners with `id`. Labels mark their mnemonic with "&" ("&&" is a literal "&").
struct AppMenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
    /// Shortcut text such as "CmdOrCtrl+R"; one that cannot be parsed gives no shortcut.
    std::string accelerator;
};

struct MenuSeparator {};

/// Items whose action the shell performs itself; they never reach the listeners.
enum class StandardRole {
    about,
    quit,
    close_window,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    toggle_fullscreen,
    minimize,
    /// Maximizes the window, or restores it when it is maximized.
    zoom,
};

struct StandardMenuItem {
    StandardRole role;
    std::string label;
};

using MenuEntry = std::variant<AppMenuItem, MenuSeparator, StandardMenuItem>;

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

/// A menu bar, submenus from left to right.
struct MenuBar {
    std::vector<Submenu> submenus;
};

/// Handles of the application items of an attached menu, by identifier.
using MenuItems = std::map<std::string, std::shared_ptr<MenuItem>>;

/// The standard menus of the desktop, as every application starts its menu bar:
/// an application menu titled `app_name`, then "File", "Edit", "View", "Window", "Help".
MenuBar default_menu(const std::string& app_name);

}  // namespace tarnel::shell
