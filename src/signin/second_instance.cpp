/*
 * Brings the existing main window forward and focuses it when another launch is handed over, and
 * does nothing once that window is gone.
 */
#include "signin/second_instance.h"

#include "lib/main_window.h"

namespace tarnel {

void on_second_instance(const shell::App& app, const std::vector<std::string>&, const std::string&) {
    auto window = app.window(main_window_label);
    if (!window) return;
    window->unminimize();
    window->focus();
}

}  // namespace tarnel
