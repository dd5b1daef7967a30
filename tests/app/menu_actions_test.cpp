/*
 * Tests that handle_menu_event acts on the "main" window for each menu identifier: zoom steps,
 * page reload, opening the app address in the browser, and installing a downloaded update. The
 * fixture builds a fake shell with a FakeOpener service and shared Updates, Zoom and RestartItem
 * state. It sets the update state to a downloaded 0.3.1 and keeps every "tarnel:update-state"
 * payload as JSON text. Each test fires identifiers and then checks what the FakeWindow, opener,
 * Zoom and Updates recorded. The last two tests pin the lock order: Zoom is held for the whole
 * event, and the Updates state lock is taken after it and released before publishing.
 */
#include "menu/menu_actions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/fake_shell.h"
#include "menu/restart_item.h"
#include "menu/zoom.h"
#include "updates/updates.h"

namespace tarnel {
namespace {

using testing::FakeOpener;
using testing::FakeShell;
using testing::FakeWindow;

class MenuActions : public ::testing::Test {
protected:
    MenuActions() {
        // Registers the fake opener as the shell::Opener service and hands the shared Updates and
        // Zoom, plus a fresh RestartItem, to the builder as managed state; the tests keep their
        // own pointers so they can inspect the same objects the handlers change.
        shell.builder.service<shell::Opener>(opener).manage(updates).manage(zoom).manage(
            std::make_shared<RestartItem>());
        // app is an optional because the App can only be built after the builder has been
        // configured above.
        app.emplace(shell.build());
        // Written directly after build; the restart test expects this version in the published
        // JSON, and "downloaded" is the marker other tests use to prove restart-update changed
        // nothing.
        updates->state.version = "0.3.1";
        updates->state.status = "downloaded";
        // Stores each payload as its dump() text so tests can compare it with an exact expected
        // JSON string, including key order.
        app->events().listen("tarnel:update-state",
                             [this](const nlohmann::ordered_json& payload) { events.push_back(payload.dump()); });
    }

    // The menu handlers look for the window labelled "main"; other labels are ignored.
    std::shared_ptr<FakeWindow> open_main() { return shell.open_window(*app, "main"); }

    FakeShell shell;
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<Updates> updates = std::make_shared<Updates>();
    std::shared_ptr<Zoom> zoom = std::make_shared<Zoom>();
    std::optional<shell::App> app;
    std::vector<std::string> events;
};

/// Sets TARNEL_URL for the life of the object.
class ScopedAppUrl {
public:
    explicit ScopedAppUrl(const char* value) {
        if (const char* old = std::getenv("TARNEL_URL")) old_ = old;
        ::setenv("TARNEL_URL", value, 1);
    }
    ~ScopedAppUrl() {
        if (old_) {
            ::setenv("TARNEL_URL", old_->c_str(), 1);
        } else {
            ::unsetenv("TARNEL_URL");
        }
    }

private:
    std::optional<std::string> old_;
};

// The factors are compared with exact double equality, so the table holds what repeated +0.1 or
// -0.1 steps give in double arithmetic from 1.0, clamped to 0.5..3.0. For example 1.1 + 0.1 gives
// 1.2000000000000002, and 0.5000000000000001 - 0.1 falls below the bound and becomes 0.5.
TEST_F(MenuActions, ZoomFollowsTheArithmeticExactly) {
    struct Step {
        const char* id;
        int times;
        double factor;  // expected after the last activation
    };
    const Step steps[] = {
        {"zoom-in", 1, 1.1},
        {"zoom-in", 1, 1.2000000000000002},
        {"zoom-in", 1, 1.3000000000000003},
        {"zoom-reset", 1, 1.0},
        {"zoom-in", 20, 3.0},
        {"zoom-in", 3, 3.0},
        {"zoom-reset", 1, 1.0},
        {"zoom-out", 4, 0.6000000000000001},
        {"zoom-out", 1, 0.5000000000000001},
        {"zoom-out", 1, 0.5},
        {"zoom-out", 2, 0.5},
        {"zoom-in", 1, 0.6},
        {"zoom-reset", 1, 1.0},
        {"zoom-in", 1, 1.1},
    };
    auto window = open_main();
    // Running total of activations; each one pushes one zoom onto the window, even when the factor
    // is already at a bound.
    std::size_t applied = 0;
    for (const auto& step : steps) {
        for (int i = 0; i < step.times; ++i) handle_menu_event(*app, step.id);
        applied += step.times;
        SCOPED_TRACE(step.id);
        EXPECT_EQ(zoom->factor, step.factor);  // exact: no rounding anywhere
        const auto zooms = window->zooms();
        ASSERT_EQ(zooms.size(), applied);  // every activation applies, also at a bound
        EXPECT_EQ(zooms.back(), step.factor);
    }
    // Zoom is applied through the window's zoom call, never through a page script.
    EXPECT_TRUE(window->scripts().empty());
}

TEST_F(MenuActions, ReloadIsDoneByThePage) {
    auto window = open_main();
    // Reload runs location.reload() in the page rather than navigating or re-zooming.
    handle_menu_event(*app, "reload");
    EXPECT_EQ(window->scripts(), std::vector<std::string>{"location.reload()"});
    EXPECT_TRUE(window->zooms().empty());
    EXPECT_TRUE(window->navigations().empty());
}

TEST_F(MenuActions, OpenBrowserOpensTheAppAddress) {
    // The trailing slash in TARNEL_URL is dropped, and the page the window has navigated to is
    // ignored: the opener gets the app address itself both times.
    ScopedAppUrl url("http://localhost:5173/");
    auto window = open_main();
    window->navigate("http://localhost:5173/deeper/page");
    handle_menu_event(*app, "open-browser");
    // A failing browser changes nothing either.
    opener->result = std::unexpected(shell::ShellError{"no browser"});
    handle_menu_event(*app, "open-browser");
    // Two entries show the failing opener was still called, and its error produced no script or
    // other effect.
    EXPECT_EQ(opener->urls, (std::vector<std::string>{"http://localhost:5173", "http://localhost:5173"}));
    EXPECT_TRUE(window->scripts().empty());
}

TEST_F(MenuActions, FailedInstallIsRecordedAndPublished) {
    auto window = open_main();
    // Without a real downloaded file the install fails: the status becomes "error" with a message,
    // and the full snapshot is published twice, as a guarded call to window.__tarnelUpdateState in
    // the page and as a tarnel:update-state event.
    handle_menu_event(*app, "restart-update");
    const std::string expected_json =
        R"({"version":"0.3.1","status":"error","latest":null,"progress":null,)"
        R"("error":"nenhuma atualização baixada","downloadUrl":null,"checkedAt":null})";
    EXPECT_EQ(updates->snapshot().to_json(), expected_json);
    EXPECT_EQ(window->scripts(),
              std::vector<std::string>{"window.__tarnelUpdateState && window.__tarnelUpdateState(" +
                                       expected_json + ")"});
    ASSERT_EQ(events.size(), 1u);
    // The event payload is the same text as the snapshot, so key order must match to_json exactly.
    EXPECT_EQ(events[0], expected_json);
    EXPECT_TRUE(opener->urls.empty());
    EXPECT_EQ(zoom->factor, 1.0);
}

TEST_F(MenuActions, WithoutMainWindowNothingHappens) {
    ScopedAppUrl url("http://localhost:5173/");
    auto other = shell.open_window(*app, "other");
    auto main = open_main();
    // Per the test's comment, index 1 is the main window opened second; "other" stays open, but
    // the handlers only act on "main".
    shell.close_window(1);  // the main window goes
    for (const char* id : {"reload", "zoom-in", "zoom-out", "zoom-reset", "open-browser", "restart-update"}) {
        handle_menu_event(*app, id);
    }
    EXPECT_EQ(zoom->factor, 1.0);
    EXPECT_TRUE(opener->urls.empty());
    // Still "downloaded", so restart-update did not run without a main window.
    EXPECT_EQ(updates->snapshot().status, "downloaded");
    EXPECT_TRUE(events.empty());
    for (const auto& window : {other, main}) {
        EXPECT_TRUE(window->scripts().empty());
        EXPECT_TRUE(window->zooms().empty());
    }
}

TEST_F(MenuActions, UnknownIdentifiersChangeNothing) {
    ScopedAppUrl url("http://localhost:5173/");
    auto window = open_main();
    // Matching is exact: case, trailing space and newline all make an identifier unknown, as do
    // unhandled names like about, quit and restart.
    for (const char* id : {"", "Exibir", "ZOOM-IN", "zoom-in ", "reload\n", "about", "quit", "restart"}) {
        handle_menu_event(*app, id);
    }
    EXPECT_EQ(zoom->factor, 1.0);
    EXPECT_TRUE(window->zooms().empty());
    EXPECT_TRUE(window->scripts().empty());
    EXPECT_TRUE(opener->urls.empty());
    EXPECT_EQ(updates->snapshot().status, "downloaded");
}

TEST_F(MenuActions, ListenerReceivesActivationsOfTheAttachedMenu) {
    auto window = open_main();
    // One submenu holding one enabled app item "zoom-in" with an accelerator; set_menu must accept
    // it before activations can be delivered.
    shell::MenuBar bar{{{"Exibir", {shell::AppMenuItem{"zoom-in", "Aumentar", true, "CmdOrCtrl+="}}}}};
    ASSERT_TRUE(app->set_menu(bar));
    // Registers handle_menu_event as a menu listener; without it the activation below would reach
    // no handler.
    listen_menu_events(*app);
    shell.record->activate_menu_item("zoom-in");
    EXPECT_EQ(zoom->factor, 1.1);
    EXPECT_EQ(window->zooms(), std::vector<double>{1.1});
}

// Publishing happens with Zoom held (the handler keeps it for the whole event)
// but never with the state lock of Updates held.
TEST_F(MenuActions, PublishesOutsideTheStateLock) {
    auto window = open_main();
    int checks = 0;
    // Runs inside each publish path on the handler's thread; state_mutex must be free there, and
    // it is unlocked again when taken so the handler can continue.
    auto check_locks = [&] {
        ++checks;
        EXPECT_FALSE(zoom->mutex.try_lock());
        const bool state_free = updates->state_mutex.try_lock();
        EXPECT_TRUE(state_free);
        if (state_free) updates->state_mutex.unlock();
    };
    // on_eval fires when the handler runs its script in the window, which is one of the two
    // publish points counted.
    window->on_eval = [&](const std::string&) { check_locks(); };
    app->events().listen("tarnel:update-state", [&](const nlohmann::ordered_json&) { check_locks(); });
    handle_menu_event(*app, "restart-update");
    // Two checks: one for the page script and one for the event.
    EXPECT_EQ(checks, 2);
}

// While another thread holds the state lock, the handler must already hold Zoom
// and wait for Updates; taking them the other way round, the loop below would
// never see Zoom taken and this test would hang.
TEST_F(MenuActions, TakesZoomBeforeTheUpdatesLock) {
    auto window = open_main();
    // This thread holds the Updates state lock before the handler starts, so the handler must
    // block on it.
    std::unique_lock state_lock(updates->state_mutex);
    std::thread handler([&] { handle_menu_event(*app, "restart-update"); });
    // The loop ends only once try_lock fails, that is once the handler thread holds Zoom.
    while (zoom->mutex.try_lock()) {
        zoom->mutex.unlock();
        std::this_thread::yield();
    }
    // Safe to read state directly here because this thread still holds the state lock.
    EXPECT_EQ(updates->state.status, "downloaded");  // the handler waits for the state lock
    state_lock.unlock();
    handler.join();
    EXPECT_EQ(updates->snapshot().status, "error");
    // After the handler returns, Zoom has been released.
    EXPECT_TRUE(zoom->mutex.try_lock());
    zoom->mutex.unlock();
}

}  // namespace
}  // namespace tarnel
