#include "updates/publish.h"

#include <nlohmann/json.hpp>

#include "lib/main_window.h"

namespace tarnel {

void publish_update_state(const shell::App& app, const UpdateState& snapshot) {
    const auto json = snapshot.to_json();
    // The guard leaves pages without the bridge callback undisturbed.
    if (auto window = app.window(main_window_label)) {
        window->eval("window.__tarnelUpdateState && window.__tarnelUpdateState(" + json + ")");
    }
    app.emit("tarnel:update-state", nlohmann::ordered_json::parse(json, nullptr, false));
}

}  // namespace tarnel
