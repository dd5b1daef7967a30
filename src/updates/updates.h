#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "updates/update_state.h"
#include "updates/updater.h"

namespace tarnel {

/// A downloaded update whose archive has passed the signature check.
struct PendingUpdate {
    UpdateDescriptor descriptor;
    std::vector<std::uint8_t> archive;
};

/// The shared update record: the state shown to the page and the downloaded update,
/// each behind its own lock. No code holds both locks at once, and nothing is
/// published while either is held.
struct Updates {
    std::mutex state_mutex;
    UpdateState state;

    std::mutex pending_mutex;
    std::optional<PendingUpdate> pending;

    UpdateState snapshot() {
        std::lock_guard lock(state_mutex);
        return state;
    }

    /// Applies `change` to the state under its lock and returns the state it left,
    /// for the caller to publish once the lock is released.
    template <class Change>
    UpdateState change(Change&& change) {
        std::lock_guard lock(state_mutex);
        std::forward<Change>(change)(state);
        return state;
    }

    /// Puts a download in, replacing whatever was pending.
    void put_pending(PendingUpdate update) {
        std::lock_guard lock(pending_mutex);
        pending = std::move(update);
    }

    /// Takes the pending download out; the slot is empty afterwards.
    std::optional<PendingUpdate> take_pending() {
        std::lock_guard lock(pending_mutex);
        return std::exchange(pending, std::nullopt);
    }
};

}  // namespace tarnel
