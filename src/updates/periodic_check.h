#pragma once

#include "shell/app.h"

namespace tarnel {

/// Starts the task that checks for updates 10 s after start, then 4 h after each run.
void spawn_periodic_update_task(const shell::App& app);

}  // namespace tarnel
