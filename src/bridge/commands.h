#pragma once

#include "shell/app.h"
#include "shell/commands.h"

namespace tarnel {

/// The native side of `window.tarnel`: handles the page commands by name; false
/// for any other name.
bool handle_command(const shell::App& app, shell::CommandCall& call);

}  // namespace tarnel
