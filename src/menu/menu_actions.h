#pragma once

#include <string>

#include "shell/app.h"

namespace tarnel {

/// Adds the application-wide listener for the application's own menu items.
void listen_menu_events(const shell::App& app);

/// Carries out one activation of an "Exibir" item on the main window; an unknown
/// identifier, or no main window, changes nothing.
void handle_menu_event(const shell::App& app, const std::string& id);

}  // namespace tarnel
