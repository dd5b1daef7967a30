/*
 * Drives one update check through the phases the page shows, from checking to downloaded or error.
 * Each phase is written into the shared Updates state through publish_change, so the stored state
 * and what the page receives stay in step, and failures are recorded there rather than returned. A
 * finished download is stored as pending before the restart item is enabled.
 * install_pending_update later takes it, installs it and restarts.
 */
#include "updates/update_flow.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "menu/restart_item.h"
#include "updates/publish.h"
#include "updates/updates.h"

namespace tarnel {

namespace {

std::uint64_t now() {
    return milliseconds_since_epoch(std::chrono::system_clock::now());
}

/// Lock, change, snapshot, unlock, then publish: the only way the flow writes the state.
template <class Change>
UpdateState publish_change(const shell::App& app, Change&& change) {
    auto snapshot = app.state<Updates>().change(std::forward<Change>(change));
    publish_update_state(app, snapshot);
    return snapshot;
}

// stamp is true only for a failed check. A factory failure leaves checked_at as it was, and a
// failed download keeps the time its download phase already stored.
UpdateState record_failure(const shell::App& app, const std::string& text, bool stamp) {
    return publish_change(app, [&](UpdateState& state) {
        state.status = "error";
        state.error = text;
        if (stamp) state.checked_at = now();
    });
}

void enable_restart_item(const shell::App& app) {
    auto& restart = app.state<RestartItem>();
    std::lock_guard lock(restart.mutex);
    if (restart.item) restart.item->set_enabled(true);
}

}  // namespace

std::uint32_t download_percent(std::uint64_t count, std::uint64_t total) {
    // 128 bits so that count × 100 cannot wrap, however long the body runs.
    const auto percent = static_cast<unsigned __int128>(count) * 100 / std::max<std::uint64_t>(total, 1);
    // Example: count 50 of total 200 gives 25; with a total of 0, count 3 gives 300, clamped to
    // 100.
    return static_cast<std::uint32_t>(std::min<unsigned __int128>(percent, 100));
}

UpdateState run_update_check(const shell::App& app, const UpdaterFactory& make_updater) {
    publish_change(app, [](UpdateState& state) {
        state.status = "checking";
        // Only the previous error is cleared; latest, progress and checked_at keep their old
        // values until a later phase overwrites them.
        state.error.reset();
    });

    auto updater = make_updater(app);
    if (!updater) return record_failure(app, updater.error().message, false);

    auto offered = (*updater)->check();
    if (!offered) return record_failure(app, offered.error().message, true);
    if (!*offered) {
        return publish_change(app, [](UpdateState& state) {
            state.status = "up-to-date";
            state.latest = state.version;
            state.checked_at = now();
        });
    }
    auto update = std::move(**offered);
    publish_change(app, [&](UpdateState& state) {
        state.status = "downloading";
        state.latest = update.version;
        state.progress = 0;
        state.checked_at = now();
    });

    std::uint64_t count = 0;
    auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
        // count grows on every chunk, with or without a total, so any later chunk that carries a
        // total still gets the full share.
        count += length;
        // Without a total the page sees 0 until the download completes.
        if (!total) return;
        const auto percent = download_percent(count, *total);
        // One publication per chunk; publish_update_state batches their delivery to the page.
        publish_change(app, [percent](UpdateState& state) { state.progress = percent; });
    };
    auto archive = (*updater)->download(update, on_chunk);
    if (!archive) return record_failure(app, archive.error().message, false);

    // Stored before the restart item is enabled, so a click on the item finds this download.
    app.state<Updates>().put_pending(PendingUpdate{std::move(update), std::move(*archive)});
    enable_restart_item(app);
    return publish_change(app, [](UpdateState& state) {
        state.status = "downloaded";
        // Set to 100 even when no total was known and progress had stayed at 0.
        state.progress = 100;
    });
}

std::expected<void, std::string> install_pending_update(const shell::App& app,
                                                        const UpdaterFactory& make_updater) {
    // Taken out of the state, so after a failed install nothing is pending until a new check run
    // downloads again.
    auto pending = app.state<Updates>().take_pending();
    if (!pending) return std::unexpected("nenhuma atualização baixada");
    auto updater = make_updater(app);
    if (!updater) return std::unexpected(updater.error().message);
    auto installed = (*updater)->install(pending->descriptor, pending->archive);
    pending.reset();
    if (!installed) return std::unexpected(installed.error().message);
    app.restart();
}

}  // namespace tarnel
