#pragma once

#include <mutex>

#include "updates/update_state.h"

namespace tarnel {

/// The shared update record: the state shown to the page, behind its own lock.
struct Updates {
    std::mutex state_mutex;
    UpdateState state;

    UpdateState snapshot() {
        std::lock_guard lock(state_mutex);
        return state;
    }
};

}  // namespace tarnel
