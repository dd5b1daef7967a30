#pragma once

#include <expected>

#include "shell/app.h"

namespace tarnel {

/// Builds the menu bar with "Exibir", keeps the restart item in RestartItem, attaches the menu.
std::expected<void, shell::ShellError> build_app_menu(const shell::App& app);

}  // namespace tarnel
