#pragma once

#include <expected>
#include <string>

#include "shell/app.h"

namespace tarnel {

/// Installs the downloaded update and restarts the application into it; returns
/// only on failure, with the text the update state shows.
std::expected<void, std::string> install_pending_update(const shell::App& app);

}  // namespace tarnel
