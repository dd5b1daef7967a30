#pragma once

#include "shell/app.h"
#include "updates/update_state.h"

namespace tarnel {

/// Hands a snapshot to the main window's page callback, then emits "tarnel:update-state".
/// Never called with a lock held.
void publish_update_state(const shell::App& app, const UpdateState& snapshot);

}  // namespace tarnel
