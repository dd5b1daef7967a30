/*
 * Drives the update page commands update_state, check_updates and install_update through
 * handle_command, and the restart-update menu event, on an UpdateApp fixture. Each test compares
 * the JSON answered to the page, the scripts pushed to the window, the events sent to listeners
 * and the fixture's stored state. The install-failure table runs the same broken setups from the
 * page and from the menu and checks that they end in different statuses.
 */
#include "bridge/commands.h"

#include <gtest/gtest.h>

#include <future>

#include "menu/menu_actions.h"
#include "support/scratch_files.h"
#include "support/test_https_server.h"
#include "updates/update_fixture.h"

namespace tarnel {
namespace {

using testing::pushed_json;
using testing::ScratchDir;
using testing::UpdateApp;

struct Answer {
    bool fulfilled;
    std::string payload;
};

/// Calls a page command from the main window with an argument object the commands ignore.
std::future<Answer> call(const shell::App& app, const std::string& name) {
    // The promise is shared because the reply callback holds a copy of it that may outlive this
    // call; get() on the future blocks until the reply fires.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    shell::CommandCall command{
        .name = name,
        .args = {{"ignored", "x"}},
        .window_label = "main",
        .page_url = "http://localhost:5173/",
        .reply = shell::Reply([promise](bool fulfilled, const std::string& payload) {
            promise->set_value({fulfilled, payload});
        }),
    };
    // handle_command must recognise the name.
    EXPECT_TRUE(handle_command(app, command));
    return answer;
}

TEST(UpdateCommands, UpdateStateRightAfterSetup) {
    UpdateApp fixture;
    const auto answer = call(*fixture.app, "update_state").get();
    EXPECT_TRUE(answer.fulfilled);
    EXPECT_EQ(
        answer.payload,
        R"({"version":"0.3.1","status":"idle","latest":null,"progress":null,"error":null,"downloadUrl":null,"checkedAt":null})");
    // Reading the state pushes nothing to the window.
    EXPECT_TRUE(fixture.window->scripts().empty());
}

TEST(UpdateCommands, UpdateStateAnswersTheCurrentRecord) {
    UpdateApp fixture;
    fixture.updates->state.status = "downloading";
    fixture.updates->state.progress = 42;
    const auto answer = call(*fixture.app, "update_state").get();
    EXPECT_EQ(answer.payload, fixture.updates->snapshot().to_json());
    EXPECT_NE(answer.payload.find(R"("progress":42)"), std::string::npos);
}

TEST(UpdateCommands, CheckUpdatesWithAnUnreachableServerIsFulfilledWithTheError) {
    // Nothing listens on an unused loopback port, so the request fails before any signature check
    // could use the pubkey.
    UpdateApp fixture(
        {{"endpoints",
          {"https://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/latest.json"}},
         {"pubkey", "unused"}});
    const auto answer = call(*fixture.app, "check_updates").get();

    EXPECT_TRUE(answer.fulfilled);
    const auto state = nlohmann::json::parse(answer.payload);
    EXPECT_EQ(state["status"], "error");
    EXPECT_FALSE(state["error"].get<std::string>().empty());
    EXPECT_GT(state["checkedAt"].get<std::uint64_t>(), 0U);
    EXPECT_EQ(answer.payload, fixture.updates->snapshot().to_json());
    // Both statuses are pushed in this order.
    EXPECT_EQ(fixture.pushed_statuses(), (std::vector<std::string>{"checking", "error"}));
}

enum class Caller { page_command, menu_item };

struct InstallFailure {
    const char* name;
    Caller caller;
    bool broken_download;  // a pending update whose archive is not a tar.gz, or nothing pending
    const char* status;
};

// Failing from the page leaves the status at "downloaded", while the same failure from the menu
// turns it into "error".
const InstallFailure install_failures[] = {
    {"command, nothing pending", Caller::page_command, false, "downloaded"},
    {"command, broken archive", Caller::page_command, true, "downloaded"},
    {"menu, nothing pending", Caller::menu_item, false, "error"},
    {"menu, broken archive", Caller::menu_item, true, "error"},
};

TEST(UpdateCommands, InstallFailuresFromThePageAndFromTheMenu) {
    for (const auto& test : install_failures) {
        SCOPED_TRACE(test.name);
        UpdateApp fixture;
        // The state starts as a finished download, so the test can check that latest and progress
        // survive the failed install.
        fixture.updates->state.status = "downloaded";
        fixture.updates->state.latest = "9.9.9";
        fixture.updates->state.progress = 100;
        ScratchDir bundle;
        testing::write_text(bundle / "tarnel", "old");
        if (test.broken_download) {
            auto descriptor = testing::offered("9.9.9");
            // The pending update points at a scratch bundle, so the check below can confirm the
            // old file was left alone.
            descriptor.bundle_path = bundle.path();
            fixture.updates->put_pending({descriptor, {'n', 'o', 't', ' ', 'g', 'z'}});
        }

        std::optional<Answer> answer;
        if (test.caller == Caller::page_command) {
            answer = call(*fixture.app, "install_update").get();
        } else {
            // A menu event has no reply, so answer stays empty and the answer checks below are
            // skipped.
            handle_menu_event(*fixture.app, "restart-update");
        }

        const auto state = fixture.updates->snapshot();
        EXPECT_EQ(state.status, test.status);
        ASSERT_TRUE(state.error);
        if (test.broken_download) {
            // A broken archive must give its own non-empty message, not the one used when nothing
            // is pending.
            EXPECT_NE(*state.error, "nenhuma atualização baixada");
            EXPECT_FALSE(state.error->empty());
        } else {
            EXPECT_EQ(*state.error, "nenhuma atualização baixada");
        }
        EXPECT_EQ(state.latest, "9.9.9");
        EXPECT_EQ(state.progress, 100U);
        // Pushed once to the page and the listeners, and answered to the page, all alike.
        ASSERT_EQ(fixture.window->scripts().size(), 1U);
        EXPECT_EQ(pushed_json(fixture.window->scripts()[0]), state.to_json());
        ASSERT_EQ(fixture.events.size(), 1U);
        EXPECT_EQ(fixture.events[0], nlohmann::json::parse(state.to_json()));
        if (answer) {
            EXPECT_TRUE(answer->fulfilled);
            EXPECT_EQ(answer->payload, state.to_json());
        }
        // The download is consumed, and the bundle is untouched.
        EXPECT_FALSE(fixture.updates->pending);
        EXPECT_EQ(testing::read_text(bundle / "tarnel"), "old");
    }
}

}  // namespace
}  // namespace tarnel
