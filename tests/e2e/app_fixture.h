#pragma once

// Runs the built application under the harness.

#include <string>

#include "harness.h"
#include "view_menu.h"

namespace tarnel::e2e {

/// A page on the harness's origins: a title, the report script, and a body.
std::string html_page(const std::string& title, const std::string& body);

class AppTest : public HarnessTest {
protected:
    /// Starts the app (TARNEL_URL = the main origin unless `extra` says otherwise)
    /// and waits for its window; returns the X window id.
    std::string start_app(const Environment& extra = {});

    /// Starts the app and waits for it to end, without a window; returns the process.
    std::shared_ptr<Process> run_app_to_exit(const Environment& extra);

    /// The menu "Exibir" of the started app's window.
    ViewMenu view_menu(const std::string& window) { return ViewMenu(harness().windows(), window, app_->pid()); }

    std::shared_ptr<Process> app_;
};

}  // namespace tarnel::e2e
