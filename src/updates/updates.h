#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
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

/// The shared update record: the state shown to the page, the downloaded update and
/// the publications on their way to the page, each behind its own lock. No code holds
/// two of these locks at once, and nothing is published while the first two are held.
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

    std::mutex outbox_mutex;
    std::vector<std::string> outbox;  // page scripts, oldest first

    /// Queues a page script; true when the outbox was empty, so a hand-over is due.
    bool post(std::string script) {
        std::lock_guard lock(outbox_mutex);
        outbox.push_back(std::move(script));
        return outbox.size() == 1;
    }

    /// Takes every queued script out, oldest first.
    std::vector<std::string> take_posted() {
        std::lock_guard lock(outbox_mutex);
        return std::exchange(outbox, {});
    }
};

}  // namespace tarnel
