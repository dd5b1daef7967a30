#include "updates/exit_hook.h"

#include <mutex>
#include <utility>

#include "updates/updates.h"

namespace tarnel {

void run_exit_hook(const shell::App& app, const UpdaterFactory& make_updater) {
    auto& updates = app.state<Updates>();
    // Held through the installation, so nothing else can take or replace the update meanwhile.
    std::lock_guard lock(updates.pending_mutex);
    if (!updates.pending) return;
    auto pending = std::exchange(updates.pending, std::nullopt);
    auto updater = make_updater(app);
    if (!updater) return;
    (void)(*updater)->install(pending->descriptor, pending->archive);
}

}  // namespace tarnel
