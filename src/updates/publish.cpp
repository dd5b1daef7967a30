#include "updates/publish.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "lib/main_window.h"
#include "updates/updates.h"

namespace tarnel {

namespace {

constexpr std::chrono::milliseconds hand_over_delay{16};

/// Main thread: hands the main window's page every queued publication in one script.
void deliver_posted(const shell::App& app) {
    const auto scripts = app.state<Updates>().take_posted();
    auto window = app.window(main_window_label);
    if (!window || scripts.empty()) return;
    std::string joined;
    for (const auto& script : scripts) joined += (joined.empty() ? "" : ";\n") + script;
    window->eval(joined);
}

}  // namespace

void publish_update_state(const shell::App& app, const UpdateState& snapshot) {
    const auto json = snapshot.to_json();
    // A download publishes once per chunk, thousands of times a second. Each publication
    // stays its own call of the page callback, in order, but they reach the page at most
    // once a frame, in one script each time: an evaluation per chunk would keep the main
    // thread and the page busy. The guard leaves pages without the callback undisturbed.
    if (app.state<Updates>().post("window.__tarnelUpdateState && window.__tarnelUpdateState(" + json + ")"))
        app.run_on_main_after(hand_over_delay, [app] { deliver_posted(app); });
    app.emit("tarnel:update-state", nlohmann::ordered_json::parse(json, nullptr, false));
}

}  // namespace tarnel
