#pragma once

#include <expected>
#include <memory>

#include "shell/app.h"

namespace tarnel {

inline constexpr const char* main_window_label = "main";

/// Opens the main window on the app address + "/". Aborts the start with
/// "TARNEL_URL inválida" when that is no absolute URL.
std::expected<std::shared_ptr<shell::Window>, shell::ShellError> create_main_window(const shell::App& app);

}  // namespace tarnel
