#pragma once

#include "shell/app.h"
#include "updates/update_state.h"

namespace tarnel {

/// Queues a snapshot for the main window's page callback, which the main thread calls
/// for it in order, then emits "tarnel:update-state". Never called with a lock held.
void publish_update_state(const shell::App& app, const UpdateState& snapshot);

}  // namespace tarnel
