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

/// The event's payload: the snapshot's JSON read back. The chunks of a download mostly
/// repeat one snapshot, and reading it back for each would cost more than the rest of
/// the publication, so each thread keeps the last one it read.
nlohmann::ordered_json payload_of(const std::string& json) {
    thread_local std::string last_json;
    thread_local nlohmann::ordered_json last_payload;
    if (json != last_json) {
        last_payload = nlohmann::ordered_json::parse(json, nullptr, false);
        last_json = json;
    }
    return last_payload;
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
    app.emit("tarnel:update-state", payload_of(json));
}

}  // namespace tarnel
