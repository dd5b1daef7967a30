#pragma once

#include "shell/app.h"

namespace tarnel {

/// On the final exit event: installs a pending update silently, without restart.
void run_exit_hook(const shell::App& app);

}  // namespace tarnel
