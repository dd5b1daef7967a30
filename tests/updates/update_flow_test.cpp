/*
 * Drives run_update_check, install_pending_update and run_exit_hook on the fixture's fake
 * application with a scripted updater. It then inspects the states pushed to the main window, the
 * emitted update events, the record in Updates, the pending download and the restart item's
 * enabled flag. Two tables cover the outcomes of one check run and the download progress
 * arithmetic, and each row builds its own fixture. The remaining tests cover replacing or keeping
 * a pending download, installs that consume it, the exit hook, a missing menu item or window, and
 * that no lock is held while a push is delivered.
 */
#include "updates/update_flow.h"

#include <gtest/gtest.h>

#include <limits>

#include "updates/exit_hook.h"
#include "updates/update_fixture.h"

namespace tarnel {
namespace {

using testing::offered;
using testing::UpdaterScript;
using Json = nlohmann::json;

// Sentinel checkedAt for the earlier run; a last push still showing 5 proves the run never stamped
// the clock.
constexpr std::uint64_t earlier_check = 5;

/// A record as an earlier run left it, so a test sees which fields a run changes.
void set_earlier_run(Updates& updates) {
    updates.state.status = "error";
    updates.state.latest = "0.2.0";
    updates.state.progress = 100;
    updates.state.error = "earlier failure";
    updates.state.checked_at = earlier_check;
}

// One row of the check-run table: how the script is set up and what the last push must hold. The
// Json fields let a row expect null as well as a value. pending covers both the stored download
// and the restart item's enabled flag, which must agree.
struct Transition {
    const char* name;
    void (*script)(UpdaterScript&);
    std::vector<std::string> statuses;  // every push, in order
    Json latest;
    Json progress;
    Json error;
    bool checked_now;  // checkedAt set to now, or left at the earlier value
    bool pending;
};

// Each row starts from set_earlier_run, so when latest 0.2.0 and progress 100 survive to the last
// push, the run left them alone. Only a failed build also leaves checkedAt at 5; a finished check
// stamps it even when the check fails. In the download failure, one chunk of 10 out of 40 gives 10
// * 100 / 40 = 25, pushed as a second downloading state before the error.
const Transition transitions[] = {
    {"updater cannot be built",
     [](UpdaterScript& s) { s.build_failure = "Updater does not have any endpoints set."; },
     {"checking", "error"},
     "0.2.0",
     100,
     "Updater does not have any endpoints set.",
     false,
     false},
    {"no update",
     [](UpdaterScript& s) { s.check = std::nullopt; },
     {"checking", "up-to-date"},
     "0.3.1",
     100,
     nullptr,
     true,
     false},
    {"check fails",
     [](UpdaterScript& s) { s.check = std::unexpected(UpdaterError{"connection refused"}); },
     {"checking", "error"},
     "0.2.0",
     100,
     "connection refused",
     true,
     false},
    {"update downloaded",
     [](UpdaterScript& s) { s.check = offered("9.9.9"); },
     {"checking", "downloading", "downloaded"},
     "9.9.9",
     100,
     nullptr,
     true,
     true},
    {"download fails",
     [](UpdaterScript& s) {
         s.check = offered("9.9.9");
         s.chunks = {{10, 40}};
         s.download = std::unexpected(UpdaterError{"The signature verification failed"});
     },
     {"checking", "downloading", "downloading", "error"},
     "9.9.9",
     25,
     "The signature verification failed",
     true,
     false},
};

class UpdateFlow : public ::testing::Test, protected testing::UpdateApp {};

TEST(UpdateFlowTable, EachTransitionOfACheckRun) {
    for (const auto& transition : transitions) {
        SCOPED_TRACE(transition.name);
        // A fresh app per row; otherwise one row's pushes, events and pending download would carry
        // into the next.
        testing::UpdateApp fixture;
        set_earlier_run(*fixture.updates);
        transition.script(*fixture.script);

        const auto returned = run_update_check(*fixture.app, fixture.scripted());

        EXPECT_EQ(fixture.pushed_statuses(), transition.statuses);
        const auto pushed = fixture.pushed();
        // Starting a check touches only the phase and the error.
        EXPECT_EQ(pushed.front(), Json::parse(R"({"version":"0.3.1","status":"checking","latest":"0.2.0",
            "progress":100,"error":null,"downloadUrl":null,"checkedAt":5})"));
        // The run answers its own last change, which is also the last push and the record.
        EXPECT_EQ(returned.to_json(), testing::pushed_json(fixture.window->scripts().back()));
        EXPECT_EQ(returned.to_json(), fixture.updates->snapshot().to_json());
        // Every push to the window matched an emitted event with the same payload, in the same
        // order.
        EXPECT_EQ(fixture.events, pushed);
        const auto last = pushed.back();
        EXPECT_EQ(last["latest"], transition.latest);
        EXPECT_EQ(last["progress"], transition.progress);
        EXPECT_EQ(last["error"], transition.error);
        if (transition.checked_now) {
            // A millisecond clock reading is far above this bound, while the earlier run's 5 is
            // not.
            EXPECT_GT(last["checkedAt"].get<std::uint64_t>(), 1'600'000'000'000U);
        } else {
            EXPECT_EQ(last["checkedAt"], earlier_check);
        }
        EXPECT_EQ(fixture.updates->pending.has_value(), transition.pending);
        EXPECT_EQ(fixture.restart_item->enabled(), transition.pending);
    }
}

TEST_F(UpdateFlow, DownloadingPushesTheOfferedVersionWithProgressZero) {
    script->check = offered("9.9.9");
    run_update_check(*app, scripted());
    const auto downloading = pushed().at(1);
    EXPECT_EQ(downloading["latest"], "9.9.9");
    // Progress is reset to 0 as the download starts; the script hands no chunks here, so no later
    // push moves it.
    EXPECT_EQ(downloading["progress"], 0);
}

TEST_F(UpdateFlow, PendingHoldsTheVerifiedBytesOfTheOfferedVersion) {
    script->check = offered("9.9.9");
    script->download = std::vector<std::uint8_t>{7, 8, 9};
    run_update_check(*app, scripted());
    ASSERT_TRUE(updates->pending);
    EXPECT_EQ(updates->pending->descriptor.version, "9.9.9");
    // The stored archive is exactly what download returned, not the script's default bytes.
    EXPECT_EQ(updates->pending->archive, (std::vector<std::uint8_t>{7, 8, 9}));
}

struct ProgressCase {
    const char* name;
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
    std::vector<int> pushed;  // progress of each push between "downloading" and "downloaded"
};

// Chunk lengths accumulate, and after each chunk the push carries count * 100 / total with integer
// division, capped at 100; a total of 0 is treated as 1. So 1, 1, 1 of 3 gives 33, 66, 100, and 6,
// 6, 6 of 10 gives 60, then 120 and 180 capped to 100. Chunks without a total push nothing.
const ProgressCase progress_cases[] = {
    {"no total publishes nothing", {{100, std::nullopt}, {100, std::nullopt}}, {}},
    {"rising against the total", {{25, 100}, {25, 100}, {50, 100}}, {25, 50, 100}},
    {"integer division", {{1, 3}, {1, 3}, {1, 3}}, {33, 66, 100}},
    {"one push per chunk, also unchanged", {{1, 1000}, {1, 1000}}, {0, 0}},
    {"total 0 counts as 1", {{0, 0}, {1, 0}, {5, 0}}, {0, 100, 100}},
    {"overshoot capped at 100", {{6, 10}, {6, 10}, {6, 10}}, {60, 100, 100}},
};

TEST(UpdateFlowTable, ProgressOfTheDownload) {
    for (const auto& test : progress_cases) {
        SCOPED_TRACE(test.name);
        testing::UpdateApp fixture;
        fixture.script->check = offered("9.9.9");
        fixture.script->chunks = test.chunks;
        run_update_check(*fixture.app, fixture.scripted());

        auto pushed = fixture.pushed();
        // The pushes are checking, the opening downloading push at 0, one push per chunk that has
        // a total, and downloaded.
        ASSERT_EQ(pushed.size(), test.pushed.size() + 3);
        EXPECT_EQ(pushed[1]["status"], "downloading");
        EXPECT_EQ(pushed[1]["progress"], 0);
        for (std::size_t i = 0; i < test.pushed.size(); ++i) {
            EXPECT_EQ(pushed[i + 2]["status"], "downloading");
            EXPECT_EQ(pushed[i + 2]["progress"], test.pushed[i]);
        }
        EXPECT_EQ(pushed.back()["status"], "downloaded");
        EXPECT_EQ(pushed.back()["progress"], 100);
    }
}

// The max/2 of max row expects 49, a value that a wrapping 64-bit count * 100 could not give. A
// total of 0 behaves like 1, as in the progress table.
TEST(DownloadPercent, Arithmetic) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t count, total;
        std::uint32_t percent;
    } cases[] = {
        {0, 100, 0}, {99, 100, 99}, {100, 100, 100}, {101, 100, 100},    {0, 0, 0},
        {1, 0, 100}, {2, 3, 66},    {max, max, 100}, {max / 2, max, 49}, {max, 1, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_percent(c.count, c.total), c.percent) << c.count << " of " << c.total;
    }
}

// The second offered version's download overwrites the first pending one rather than sitting
// beside it.
TEST_F(UpdateFlow, ANewDownloadReplacesThePendingOne) {
    script->check = offered("9.9.8");
    run_update_check(*app, scripted());
    script->check = offered("9.9.9");
    script->download = std::vector<std::uint8_t>{4};
    run_update_check(*app, scripted());
    ASSERT_TRUE(updates->pending);
    EXPECT_EQ(updates->pending->descriptor.version, "9.9.9");
    EXPECT_EQ(updates->pending->archive, std::vector<std::uint8_t>{4});
}

TEST_F(UpdateFlow, AFailedDownloadKeepsTheEarlierOneAndTheEnabledItem) {
    script->check = offered("9.9.8");
    run_update_check(*app, scripted());
    script->check = offered("9.9.9");
    script->download = std::unexpected(UpdaterError{"`404 Not Found`"});
    const auto returned = run_update_check(*app, scripted());

    EXPECT_EQ(returned.status, "error");
    EXPECT_EQ(returned.error, "`404 Not Found`");
    // Progress is 0 because the script hands no chunks, so the error carries the opening
    // downloading push's value.
    EXPECT_EQ(returned.progress, 0U);
    ASSERT_TRUE(updates->pending);
    EXPECT_EQ(updates->pending->descriptor.version, "9.9.8");
    // The earlier 9.9.8 download survives the failed one, so the restart item stays enabled for
    // it.
    EXPECT_TRUE(restart_item->enabled());
}

TEST_F(UpdateFlow, TheRestartItemStaysEnabledAfterItsDownloadIsTaken) {
    script->check = offered("9.9.9");
    script->install = std::unexpected(UpdaterError{"disk full"});
    run_update_check(*app, scripted());
    EXPECT_EQ(install_pending_update(*app, scripted()), std::unexpected(std::string("disk full")));
    EXPECT_TRUE(restart_item->enabled());
}

TEST_F(UpdateFlow, WithoutAMenuTheDownloadStillCompletes) {
    // Takes the menu item away from RestartItem, so enabling it after the download has no item to
    // touch.
    restart->item.reset();
    script->check = offered("9.9.9");
    EXPECT_EQ(run_update_check(*app, scripted()).status, "downloaded");
}

TEST_F(UpdateFlow, WithoutAMainWindowTheEventIsStillEmitted) {
    // Closes the main window while the fixture keeps its handle, so its script list stays readable
    // and must remain empty.
    shell.close_window(0);
    script->check = std::nullopt;
    run_update_check(*app, scripted());
    // Checking and up-to-date still reach listeners as events.
    EXPECT_EQ(events.size(), 2U);
    EXPECT_EQ(window->scripts().size(), 0U);
}

TEST_F(UpdateFlow, InstallWithNothingPending) {
    EXPECT_EQ(install_pending_update(*app, scripted()),
              std::unexpected(std::string("nenhuma atualização baixada")));
    // The updater is never asked to install when nothing was downloaded.
    EXPECT_TRUE(script->installed.empty());
}

TEST_F(UpdateFlow, AFailedInstallConsumesTheDownload) {
    script->check = offered("9.9.9");
    script->download = std::vector<std::uint8_t>{5, 6};
    script->install = std::unexpected(UpdaterError{"Failed to move the new app into place"});
    run_update_check(*app, scripted());
    // Push count after the check, to show that the installs below add none.
    const auto pushes = window->scripts().size();

    EXPECT_EQ(install_pending_update(*app, scripted()),
              std::unexpected(std::string("Failed to move the new app into place")));
    // The first attempt took the download even though installing it failed, so the second finds
    // nothing pending.
    EXPECT_EQ(install_pending_update(*app, scripted()),
              std::unexpected(std::string("nenhuma atualização baixada")));

    ASSERT_EQ(script->installed.size(), 1U);
    EXPECT_EQ(script->installed[0].first, "9.9.9");
    EXPECT_EQ(script->installed[0].second, (std::vector<std::uint8_t>{5, 6}));
    EXPECT_FALSE(updates->pending);
    // The install step records nothing itself: its callers do.
    EXPECT_EQ(window->scripts().size(), pushes);
}

TEST_F(UpdateFlow, ExitHookInstallsThePendingUpdateSilently) {
    script->check = offered("9.9.9");
    // The hook drops this failure: it returns nothing, and neither the record nor the window
    // changes.
    script->install = std::unexpected(UpdaterError{"ignored"});
    run_update_check(*app, scripted());
    const auto pushes = window->scripts().size();
    const auto before = updates->snapshot().to_json();

    run_exit_hook(*app, scripted());

    ASSERT_EQ(script->installed.size(), 1U);
    EXPECT_EQ(script->installed[0].first, "9.9.9");
    EXPECT_FALSE(updates->pending);
    EXPECT_EQ(window->scripts().size(), pushes);
    EXPECT_EQ(updates->snapshot().to_json(), before);
}

TEST_F(UpdateFlow, ExitHookWithNothingPendingDoesNothing) {
    run_exit_hook(*app, scripted());
    EXPECT_TRUE(script->installed.empty());
    EXPECT_TRUE(window->scripts().empty());
}

TEST_F(UpdateFlow, NoLockIsHeldWhilePublishing) {
    // A page that reads the record or takes the download while a push is delivered
    // would deadlock if either lock were held across publication.
    int probes = 0;
    // Runs for each script the window evaluates. try_to_lock never blocks, so a lock still held by
    // the publisher shows up as a failed ownership check instead of a hang.
    window->on_eval = [&](const std::string&) {
        std::unique_lock state(updates->state_mutex, std::try_to_lock);
        std::unique_lock pending(updates->pending_mutex, std::try_to_lock);
        std::unique_lock item(restart->mutex, std::try_to_lock);
        EXPECT_TRUE(state.owns_lock() && pending.owns_lock() && item.owns_lock());
        ++probes;
    };
    script->check = offered("9.9.9");
    script->chunks = {{1, 2}, {1, 2}};
    run_update_check(*app, scripted());
    // Five pushes: checking, downloading at 0, 50 after the first half, 100 after the second, and
    // downloaded.
    EXPECT_EQ(probes, 5);
}

}  // namespace
}  // namespace tarnel
