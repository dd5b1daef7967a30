/*
 * Reads and checks the updater settings at application start-up. The section is found under the
 * updater_service key, parsed, then held to the https rule, and every error is prefixed "updater:
 * ".
 */
#include "updates/updater_service.h"

#include "lib/build_config.h"
#include "shell/app.h"

namespace tarnel {

std::expected<void, shell::ShellError> UpdaterService::initialize(shell::App& app) {
    const auto& sections = app.config().service_settings;
    const auto section = sections.find(updater_service);
    if (section == sections.end()) return std::unexpected(shell::ShellError{"updater: missing settings"});
    auto settings = read_updater_settings(section->second);
    if (!settings) return std::unexpected(shell::ShellError{"updater: " + settings.error()});
    if (auto checked = check_endpoints(*settings); !checked) {
        return std::unexpected(shell::ShellError{"updater: " + checked.error()});
    }
    // settings_ changes only after both steps have succeeded.
    settings_ = std::move(*settings);
    return {};
}

}  // namespace tarnel
