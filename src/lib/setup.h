#pragma once

#include <expected>

#include "shell/app.h"

namespace tarnel {

/// Runs once on the main thread when the event loop has started: the update
/// record, the menu and its listener, the main window, held sign-in links and
/// the periodic update task, in this order.
std::expected<void, shell::ShellError> setup(const shell::App& app);

}  // namespace tarnel
