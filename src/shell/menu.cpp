/*
 * Builds the default menu bar from the shared menu types. It has an application submenu named
 * after the app, then File, Edit, View, Window and an empty Help. Every entry is a
 * StandardMenuItem or a separator, so the shell carries out each action itself.
 */
#include "shell/menu.h"

namespace tarnel::shell {

MenuBar default_menu(const std::string& app_name) {
    // The Services and Hide items of other desktops have no counterpart here.
    using enum StandardRole;
    // "&" marks each mnemonic, so "&Quit " + app_name underlines the Q; Close Window appears under
    // both File and Window.
    return MenuBar{{
        {app_name,
         {StandardMenuItem{about, "&About " + app_name}, MenuSeparator{},
          StandardMenuItem{quit, "&Quit " + app_name}}},
        {"File", {StandardMenuItem{close_window, "C&lose Window"}}},
        {"Edit",
         {StandardMenuItem{undo, "&Undo"}, StandardMenuItem{redo, "&Redo"}, MenuSeparator{},
          StandardMenuItem{cut, "Cu&t"}, StandardMenuItem{copy, "&Copy"}, StandardMenuItem{paste, "&Paste"},
          StandardMenuItem{select_all, "Select &All"}}},
        {"View", {StandardMenuItem{toggle_fullscreen, "Toggle &Full Screen"}}},
        {"Window",
         {StandardMenuItem{minimize, "Mi&nimize"}, StandardMenuItem{zoom, "&Zoom"}, MenuSeparator{},
          StandardMenuItem{close_window, "C&lose Window"}}},
        {"Help", {}},
    }};
}

}  // namespace tarnel::shell
