#pragma once

#include <expected>
#include <string>

#include "x_windows.h"

namespace tarnel::e2e {

// The app's menu "Exibir", the last of its menu bar, used as a person at the keyboard
// and mouse would: F10 opens the menu bar and Left wraps round to its last menu.
class ViewMenu {
public:
    ViewMenu(const XWindows& windows, std::string window, pid_t app)
        : windows_(windows), window_(std::move(window)), app_(app) {}

    // Opens the menu and chooses its position-th enabled item (from 1) with Down and
    // Return. The keyboard passes over disabled items and separators.
    std::expected<void, HarnessError> choose_with_keys(int position) const;

    // Opens the menu and clicks its last entry, which the keyboard cannot reach while it
    // is disabled, then presses Escape to close a menu that stayed open.
    std::expected<void, HarnessError> click_last_entry() const;

private:
    std::expected<Geometry, HarnessError> open() const;

    const XWindows& windows_;
    std::string window_;
    pid_t app_;
};

}  // namespace tarnel::e2e
