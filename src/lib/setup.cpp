/*
 * Runs the start-up steps in a fixed order. It returns the first error from building the menu or
 * the main window, and the steps after that one do not run.
 */
#include "lib/setup.h"

#include "lib/build_config.h"
#include "lib/main_window.h"
#include "menu/app_menu.h"
#include "menu/menu_actions.h"
#include "signin/deep_link_setup.h"
#include "support/semver.h"
#include "updates/periodic_check.h"
#include "updates/updates.h"

namespace tarnel {

std::expected<void, shell::ShellError> setup(const shell::App& app) {
    {
        auto& updates = app.state<Updates>();
        const auto version = parse_version(build_config().version);
        // Holds the lock while writing because spawned update checks read and change this shared
        // record.
        std::lock_guard lock(updates.state_mutex);
        // Stores the normalised version when it parses and the raw build text otherwise.
        updates.state.version = version ? version->to_string() : build_config().version;
        updates.state.status = "idle";
    }
    if (auto menu = build_app_menu(app); !menu) return menu;
    listen_menu_events(app);
    // The window error is rewrapped, since this function returns void on success.
    if (auto window = create_main_window(app); !window) return std::unexpected(window.error());
    setup_deep_links(app);
    spawn_periodic_update_task(app);
    return {};
}

}  // namespace tarnel
