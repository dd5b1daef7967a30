#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace tarnel::e2e {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What xprop shows of a top-level window.
struct WindowProperties {
    std::string title;             // _NET_WM_NAME, or WM_NAME when that is missing
    bool urgent = false;           // the urgency flag of WM_HINTS
    std::optional<Size> min_size;  // "program specified minimum size" of WM_NORMAL_HINTS
    std::string raw;               // xprop's whole output
};

// Finds and drives windows of one X display through xdotool, xprop and ImageMagick's
// import, as a person at the keyboard would.
class XWindows {
public:
    explicit XWindows(Environment environment) : environment_(std::move(environment)) {}

    // Visible windows whose title is exactly title.
    std::expected<std::vector<std::string>, HarnessError> search(const std::string& title) const;
    // Waits for the first visible window titled title; returns its id.
    std::expected<std::string, HarnessError> find(const std::string& title,
                                                  std::chrono::milliseconds timeout) const;

    std::expected<WindowProperties, HarnessError> properties(const std::string& window) const;
    std::optional<WindowProperties> wait_for_properties(
        const std::string& window, const std::function<bool(const WindowProperties&)>& accept,
        std::chrono::milliseconds timeout) const;
    std::expected<Geometry, HarnessError> geometry(const std::string& window) const;

    // Gives window the keyboard focus and waits until the server reports it.
    std::expected<void, HarnessError> focus(const std::string& window,
                                            std::chrono::milliseconds timeout) const;
    // Focuses window, then presses keys in xdotool's syntax ("ctrl+plus", "Return"); several
    // are separated by spaces ("F10 Left").
    std::expected<void, HarnessError> key(const std::string& window, const std::string& keys) const;
    // Presses keys as key() does, wherever the keyboard goes now (say, into an open menu).
    std::expected<void, HarnessError> press(const std::string& keys) const;
    // Moves the pointer to x, y of the screen and clicks the first button there.
    std::expected<void, HarnessError> click(int x, int y) const;
    // Waits for a visible window of process pid that is none of known (an open menu, say);
    // returns its id.
    std::expected<std::string, HarnessError> wait_for_other_window(pid_t pid, const std::vector<std::string>& known,
                                                                   std::chrono::milliseconds timeout) const;
    std::expected<void, HarnessError> type(const std::string& window, const std::string& text) const;

    // Writes a PNG of the window's contents.
    std::expected<void, HarnessError> screenshot(const std::string& window,
                                                 const std::filesystem::path& png) const;

private:
    std::expected<CommandResult, HarnessError> run(const std::vector<std::string>& argv) const;

    Environment environment_;
};

// Parses xprop's text output; exposed for the tests of the parser.
WindowProperties parse_xprop(const std::string& output);

}  // namespace tarnel::e2e
