// The main window, its address and its navigation rule, with the real app under Xvfb.
#include <thread>

#include "app_fixture.h"

namespace tarnel::e2e {
namespace {

// Reports where the document is, once loaded.
const std::string report_location = "<script>onload = () => e2eReport('at ' + location.href);</script>";

using AppWindow = AppTest;

// Starts the app on the default address and waits for the page to report where it is. It then
// reads back the window's title, its minimum size hint and its exact 1280 by 820 geometry.
TEST_F(AppWindow, OpensTitledAtItsSizeOnTheAppAddress) {
    harness().main_origin().add_page("/", html_page("Início", report_location));
    auto window = start_app();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/")));

    auto properties = harness().windows().properties(window);
    ASSERT_TRUE(properties) << properties.error().message;
    EXPECT_EQ(properties->title, "Tarnel");
    // When the size hint is absent, the raw text read from the window is printed.
    ASSERT_TRUE(properties->min_size) << properties->raw;
    EXPECT_EQ(*properties->min_size, (Size{960, 600}));
    auto geometry = harness().windows().geometry(window);
    ASSERT_TRUE(geometry) << geometry.error().message;
    EXPECT_EQ(geometry->width, 1280);
    EXPECT_EQ(geometry->height, 820);
}

// The page is served only at "/app/", so a report ending in a single slash shows that "/app///"
// was collapsed before loading.
TEST_F(AppWindow, TrailingSlashesOfTheAddressBecomeOne) {
    harness().main_origin().add_page("/app/", html_page("App", report_location));
    start_app({{"TARNEL_URL", harness().main_origin().url("/app///")}});
    EXPECT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/app/")));
}

// The click on load moves to the second page. Its report shows the navigation stayed in the
// window, and the empty list shows nothing reached the system browser.
TEST_F(AppWindow, SameOriginLinksNavigateInside) {
    harness().main_origin().add_page("/", html_page("Início", R"(<a id=next href="/segunda">segunda</a>
        <script>onload = () => document.getElementById('next').click();</script>)"));
    harness().main_origin().add_page("/segunda", html_page("Segunda", report_location));
    start_app();
    EXPECT_TRUE(harness().wait_for_report(message_is("at http://localhost:5173/segunda")));
    EXPECT_TRUE(harness().browser().opened_urls().empty());
}

TEST_F(AppWindow, OtherWebAddressesGoToTheBrowserOnceAndThePageStays) {
    // Assigning location bypasses the page's link routing: only the window's rule decides.
    harness().main_origin().add_page("/", html_page("Início", R"(<script>onload = () => {
        location.href = 'http://localhost:5174/fora?x=1';
        setTimeout(() => e2eReport('still at ' + location.href), 3000);
    };</script>)"));
    harness().second_origin().add_page("/fora", html_page("Fora", report_location));
    start_app();

    // The predicate accepts any address, so this checks the first one the browser was asked to
    // open.
    auto opened = harness().browser().wait_for_url([](const std::string&) { return true; }, default_timeout);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, "http://localhost:5174/fora?x=1");
    EXPECT_TRUE(harness().wait_for_report(message_is("still at http://localhost:5173/")));
    // Exactly one open is expected, and the foreign page never reports from the window within a
    // further second.
    EXPECT_EQ(harness().browser().opened_urls().size(), 1U);
    EXPECT_FALSE(harness().wait_for_report(message_is("at http://localhost:5174/fora?x=1"), 1s));
}

TEST_F(AppWindow, UnreachableOtherSitesAlsoGoToTheBrowserWithoutAnErrorPage) {
    // Nothing listens on that port: the load fails before any response.
    harness().main_origin().add_page("/", html_page("Início", R"(<script>onload = () => {
        location.href = 'http://127.0.0.1:47991/nada';
        setTimeout(() => e2eReport('still at ' + location.href), 3000);
    };</script>)"));
    start_app();
    EXPECT_TRUE(harness().browser().wait_for_url([](const std::string& url) { return url == "http://127.0.0.1:47991/nada"; },
                                                 default_timeout));
    // The browser gets the address even though nothing answers there. The page still reporting its
    // own location shows that no error page replaced it.
    EXPECT_TRUE(harness().wait_for_report(message_is("still at http://localhost:5173/")));
}

TEST_F(AppWindow, OtherSchemesAreRefusedWithoutEffect) {
    // The targets are assigned 300 ms apart, so each one is tried on its own. Three seconds in,
    // nothing was loaded or handed to the browser.
    harness().main_origin().add_page("/", html_page("Início", R"(<script>onload = () => {
        const targets = ['mailto:alguem@example.com', 'file:///etc/hostname', 'tarnel://login?code=x'];
        targets.forEach((target, i) => setTimeout(() => { location.href = target; }, 300 * i));
        setTimeout(() => e2eReport('still at ' + location.href), 3000);
    };</script>)"));
    start_app();
    EXPECT_TRUE(harness().wait_for_report(message_is("still at http://localhost:5173/")));
    EXPECT_TRUE(harness().browser().opened_urls().empty());
}

TEST_F(AppWindow, CrossOriginFramesLoadInsideThePage) {
    harness().main_origin().add_page("/", html_page("Início", R"(<iframe src="http://localhost:5174/quadro"></iframe>)"));
    harness().second_origin().add_page("/quadro", html_page("Quadro", R"(<script>onload = () => e2eReport('frame loaded');</script>)"));
    start_app();
    auto report = harness().wait_for_report(message_is("frame loaded"));
    ASSERT_TRUE(report);
    // received_by names the origin whose server got the report, so the frame ran from
    // localhost:5174 inside the page.
    EXPECT_EQ(report->received_by, "http://localhost:5174");
    EXPECT_TRUE(harness().browser().opened_urls().empty());
}

TEST_F(AppWindow, AnUnusableAddressStopsTheStart) {
    // An empty string, text with no scheme and a bare run of slashes must each end the app
    // unsuccessfully, with no window shown.
    for (const std::string address : {"", "not an address", "///"}) {
        auto app = run_app_to_exit({{"TARNEL_URL", address}});
        ASSERT_TRUE(app && app->exit_status());
        EXPECT_FALSE(app->exit_status()->success()) << address;
        EXPECT_TRUE(app->stderr_text().starts_with("TARNEL_URL inválida: ")) << app->stderr_text();
        // A failed search yields {"?"}, which is not empty, so an error from the search also fails
        // this check.
        EXPECT_TRUE(harness().windows().search("Tarnel").value_or(std::vector<std::string>{"?"}).empty());
    }
}

}  // namespace
}  // namespace tarnel::e2e
