// The "Exibir" shortcuts on the real window: page zoom and reload, seen from the page.
#include "app_fixture.h"

namespace tarnel::e2e {
namespace {

// The page reports its layout width (1280 / zoom, rounded down) and how many
// times it has loaded in this session.
const std::string report_width = R"(<script>
    const loads = Number(sessionStorage.loads || 0) + 1;
    sessionStorage.loads = loads;
    const report = () => e2eReport('w=' + innerWidth + ' loads=' + loads);
    onload = report;
    onresize = report;
</script>)";

using MenuShortcuts = AppTest;

TEST_F(MenuShortcuts, ShortcutsZoomAndReloadThePage) {
    harness().main_origin().add_page("/", html_page("Zoom", report_width));
    auto window = start_app();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(harness().wait_for_report(message_is("w=1280 loads=1")));

    struct Step {
        const char* keys;
        int presses;
        const char* report;
    };
    const Step steps[] = {
        {"ctrl+equal", 3, "w=984 loads=1"},                                       // 1.3000000000000003
        {"ctrl+minus", 1, "w=1066 loads=1"},                                      // 1.2000000000000002
        {"ctrl+0", 1, "w=1280 loads=1"},     {"ctrl+plus", 1, "w=1163 loads=1"},  // the unshown alias of "="
        {"ctrl+r", 1, "w=1163 loads=2"},  // the zoom outlives the reload
    };
    for (const auto& step : steps) {
        for (int i = 0; i < step.presses; ++i) {
            auto pressed = harness().windows().key(window, step.keys);
            ASSERT_TRUE(pressed) << step.keys << ": " << pressed.error().message;
        }
        EXPECT_TRUE(harness().wait_for_report(message_is(step.report))) << step.keys;
    }
}

}  // namespace
}  // namespace tarnel::e2e
