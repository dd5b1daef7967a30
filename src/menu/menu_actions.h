#pragma once

#include "shell/app.h"

namespace tarnel {

/// Adds the application-wide listener for the application's own menu items.
void listen_menu_events(const shell::App& app);

}  // namespace tarnel
