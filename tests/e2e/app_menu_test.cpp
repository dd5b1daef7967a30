// The "Exibir" menu on the real window: its shortcuts (page zoom and reload, seen from
// the page) and its items chosen in the menu bar.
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

using MenuItems = AppTest;

TEST_F(MenuItems, OpenInBrowserGivesTheDefaultBrowserTheAppAddress) {
    // The address configured with a final "/", and the page gone deeper than it.
    harness().main_origin().add_page("/", html_page("Início", "<script>location.replace('/deeper')</script>"));
    harness().main_origin().add_page(
        "/deeper", html_page("Fundo", "<script>onload = () => e2eReport('deeper')</script>"));
    auto window = start_app({{"TARNEL_URL", harness().main_origin().url("/")}});
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(harness().wait_for_report(message_is("deeper")));

    // "Abrir no navegador" is the fifth enabled item: "Recarregar", "Tamanho real",
    // "Aumentar", "Diminuir", then it.
    auto chosen = view_menu(window).choose_with_keys(5);
    ASSERT_TRUE(chosen) << chosen.error().message;
    const auto opened = harness().browser().wait_for_url([](const std::string&) { return true; }, default_timeout);
    ASSERT_TRUE(opened) << app_->stderr_text();
    EXPECT_EQ(*opened, harness().main_origin().origin());
    EXPECT_EQ(harness().browser().opened_urls().size(), 1U);
    EXPECT_TRUE(app_->running());
}

}  // namespace
}  // namespace tarnel::e2e
