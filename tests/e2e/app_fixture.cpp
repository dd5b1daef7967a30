/*
 * Builds test pages and starts the app binary for the harness. html_page puts the report script in
 * the head, so e2eReport exists before any body script runs. start_app and run_app_to_exit store
 * the launched process in app_ for later use by helpers.
 */
#include "app_fixture.h"

namespace tarnel::e2e {

std::string html_page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=utf-8><title>" + title + "</title>" +
           WebOrigin::report_script_tag + "</head><body>" + body + "</body></html>";
}

// On a failed launch or no "Tarnel" window, this records a failure and returns an empty id.
std::string AppTest::start_app(const Environment& extra) {
    auto app = harness().launch({TARNEL_APP}, extra);
    EXPECT_TRUE(app) << app.error().message;
    if (!app) return {};
    app_ = *app;
    auto window = harness().windows().find("Tarnel", default_timeout);
    EXPECT_TRUE(window) << window.error().message << "\n" << app_->stderr_text();
    return window.value_or("");
}

std::shared_ptr<Process> AppTest::run_app_to_exit(const Environment& extra) {
    auto app = harness().launch({TARNEL_APP}, extra);
    EXPECT_TRUE(app) << app.error().message;
    if (!app) return nullptr;
    app_ = *app;
    EXPECT_TRUE(app_->wait_exit(default_timeout)) << "the app did not end";
    return app_;
}

}  // namespace tarnel::e2e
