#include "updates/periodic_check.h"

#include <chrono>
#include <thread>

#include "updates/update_flow.h"

namespace tarnel {

namespace {

constexpr auto first_wait = std::chrono::seconds(10);
constexpr auto wait_between_runs = std::chrono::seconds(14'400);

/// A plain sleep run on the blocking pool and awaited; a failed wait lets the
/// schedule go on.
void wait(const shell::App& app, std::chrono::seconds duration) {
    (void)app.runtime().run_blocking([duration] { std::this_thread::sleep_for(duration); });
}

}  // namespace

void spawn_periodic_update_task(const shell::App& app) {
    app.spawn([app] {
        wait(app, first_wait);
        for (;;) {
            (void)run_update_check(app);
            // Measured from the end of a run, so a long download delays the next one.
            wait(app, wait_between_runs);
        }
    });
}

}  // namespace tarnel
