#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "shell/app.h"
#include "updates/update_state.h"
#include "updates/updater_client.h"

namespace tarnel {

/// One check run: asks for a newer version, downloads and verifies it, keeps it
/// pending and enables the restart item. Every phase is recorded in `Updates` and
/// published; failures too, so the run never fails towards its caller. Returns the
/// state as the run's own last change left it.
UpdateState run_update_check(const shell::App& app, const UpdaterFactory& make_updater = build_updater);

/// Installs the downloaded update and restarts the application into it; returns
/// only on failure, with the text the update state shows. The pending download is
/// consumed either way.
std::expected<void, std::string> install_pending_update(const shell::App& app,
                                                        const UpdaterFactory& make_updater = build_updater);

/// Whole percent of a download: count against total, a total of 0 counting as 1,
/// never above 100.
std::uint32_t download_percent(std::uint64_t count, std::uint64_t total);

}  // namespace tarnel
