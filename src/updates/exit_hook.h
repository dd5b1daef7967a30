#pragma once

#include "shell/app.h"
#include "updates/updater_client.h"

namespace tarnel {

/// On the final exit event: installs a pending update silently, without restart or
/// publication; the next start runs the installed version. Failures are ignored.
void run_exit_hook(const shell::App& app, const UpdaterFactory& make_updater = build_updater);

}  // namespace tarnel
