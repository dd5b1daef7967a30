#include "menu/menu_actions.h"

#include <algorithm>
#include <mutex>

#include "lib/main_window.h"
#include "lib/settings.h"
#include "menu/zoom.h"
#include "shell/opener.h"
#include "updates/publish.h"
#include "updates/update_flow.h"
#include "updates/updates.h"

namespace tarnel {

namespace {

constexpr double zoom_step = 0.1;
constexpr double zoom_max = 3.0;
constexpr double zoom_min = 0.5;
constexpr double zoom_reset = 1.0;

void record_install_failure(const shell::App& app, const std::string& error) {
    UpdateState snapshot;
    {
        auto& updates = app.state<Updates>();
        std::lock_guard lock(updates.state_mutex);
        updates.state.status = "error";
        updates.state.error = error;
        snapshot = updates.state;
    }
    publish_update_state(app, snapshot);
}

}  // namespace

void listen_menu_events(const shell::App& app) {
    app.on_menu_event(handle_menu_event);
}

void handle_menu_event(const shell::App& app, const std::string& id) {
    const auto window = app.window(main_window_label);
    if (!window) return;
    // Held for the whole event, whatever the item: Zoom comes before any lock of Updates.
    auto& zoom = app.state<Zoom>();
    std::lock_guard lock(zoom.mutex);
    // The factor is not rounded: it keeps the sums as they come, only the bounds are exact.
    auto apply_zoom = [&](double factor) {
        zoom.factor = factor;
        window->set_zoom(zoom.factor);
    };
    if (id == "reload") {
        window->eval("location.reload()");
    } else if (id == "zoom-in") {
        apply_zoom(std::min(zoom.factor + zoom_step, zoom_max));
    } else if (id == "zoom-out") {
        apply_zoom(std::max(zoom.factor - zoom_step, zoom_min));
    } else if (id == "zoom-reset") {
        apply_zoom(zoom_reset);
    } else if (id == "open-browser") {
        // The configured address, not the page now shown; a browser that fails to start changes nothing.
        (void)app.service<shell::Opener>().open_url(app_address());
    } else if (id == "restart-update") {
        // On success the application restarts inside the call.
        if (auto installed = install_pending_update(app); !installed)
            record_install_failure(app, installed.error());
    }
}

}  // namespace tarnel
