/*
 * Drives an X display through command-line tools. Each query or action runs xdotool, xprop or
 * import with the stored environment through run_command and parses the text lines it prints.
 * find, wait_for_properties, focus and wait_for_other_window poll every 100 ms until their
 * condition holds or the deadline passes. run turns a non-zero exit into a HarnessError naming the
 * tool and its first argument. search and wait_for_other_window call run_command directly because
 * xdotool search exits 1 on no match.
 */
#include "x_windows.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

namespace tarnel::e2e {
namespace {

using namespace std::chrono_literals;

// The limit for any single tool invocation.
constexpr auto command_timeout = 30s;
// How long key and type wait for the window to report the focus.
constexpr auto focus_and_key_timeout = 10s;

std::string escape_regex(const std::string& text) {
    // Escapes every regex metacharacter so a title matches only literally. "$&" puts the matched
    // character back after a backslash, so "a.b (1)" becomes "a\.b \(1\)".
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Takes the text between the first and last double quote, so quotes inside the value survive.
// `WM_NAME(STRING) = "say "hi""` gives `say "hi"`. A line with fewer than two quotes gives an
// empty string.
std::string quoted_value(const std::string& line) {
    auto first = line.find('"');
    auto last = line.rfind('"');
    if (first == std::string::npos || last <= first) return {};
    return line.substr(first + 1, last - first - 1);
}

// Blank lines are dropped, so empty output gives an empty vector and every returned line has a
// front() character, which parse_xprop relies on.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

WindowProperties parse_xprop(const std::string& output) {
    WindowProperties properties;
    properties.raw = output;
    std::string wm_name;
    std::string net_wm_name;
    static const std::regex min_size(R"(program specified minimum size: (\d+) by (\d+))");
    std::string section;
    for (const auto& line : lines_of(output)) {
        // xprop prints each property unindented, with its details indented below. section keeps
        // the text before "(" of the last unindented line, so "WM_NORMAL_HINTS(WM_SIZE_HINTS):"
        // sets "WM_NORMAL_HINTS" for the lines beneath it. A line without "(" becomes the section
        // whole.
        bool indented = line.front() == '\t' || line.front() == ' ';
        if (!indented) section = line.substr(0, line.find('('));
        if (line.starts_with("_NET_WM_NAME(")) net_wm_name = quoted_value(line);
        if (line.starts_with("WM_NAME(")) wm_name = quoted_value(line);
        // The urgency text counts only inside WM_HINTS, not if another property happens to mention
        // it.
        if (section == "WM_HINTS" && line.find("urgency hint") != std::string::npos)
            properties.urgent = true;
        std::smatch match;
        // "\t\tprogram specified minimum size: 640 by 480" gives Size{640, 480}.
        if (section == "WM_NORMAL_HINTS" && std::regex_search(line, match, min_size))
            properties.min_size = Size{std::stoi(match[1]), std::stoi(match[2])};
    }
    // Both names are collected in any order, and _NET_WM_NAME wins whenever it is non-empty.
    properties.title = net_wm_name.empty() ? wm_name : net_wm_name;
    return properties;
}

std::expected<CommandResult, HarnessError> XWindows::run(
    const std::vector<std::string>& argv) const {
    auto result = run_command(argv, environment_, command_timeout);
    // A launch failure passes through as it is. A command that ran but failed becomes an error
    // carrying its stderr. argv needs at least two words, which every caller here supplies.
    if (result && !result->status.success())
        return std::unexpected(HarnessError{argv.front() + " " + argv.at(1) + " failed: " +
                                            result->errors});
    return result;
}

std::expected<std::vector<std::string>, HarnessError> XWindows::search(
    const std::string& title) const {
    // The anchors make "Tarnel" miss "Tarnel - Settings".
    auto result = run_command(
        {"xdotool", "search", "--onlyvisible", "--name", "^" + escape_regex(title) + "$"},
        environment_, command_timeout);
    if (!result) return std::unexpected(result.error());
    // xdotool exits with 1 when nothing matches; that is an empty answer, not an error.
    if (result->status.code > 1 || result->status.signal != 0)
        return std::unexpected(HarnessError{"xdotool search failed: " + result->errors});
    return lines_of(result->output);
}

std::expected<std::string, HarnessError> XWindows::find(const std::string& title,
                                                        std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto windows = search(title);
        if (!windows) return std::unexpected(windows.error());
        if (!windows->empty()) return windows->front();
        // The deadline is checked after searching, so even a zero timeout searches once.
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected(HarnessError{"no visible window titled \"" + title + "\""});
        std::this_thread::sleep_for(100ms);
    }
}

std::expected<WindowProperties, HarnessError> XWindows::properties(
    const std::string& window) const {
    auto result = run({"xprop", "-id", window});
    if (!result) return std::unexpected(result.error());
    return parse_xprop(result->output);
}

std::optional<WindowProperties> XWindows::wait_for_properties(
    const std::string& window, const std::function<bool(const WindowProperties&)>& accept,
    std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A failing xprop, such as for a window not yet mapped, counts as not accepted, and
        // polling continues until the deadline.
        if (auto properties = this->properties(window); properties && accept(*properties))
            return *properties;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
}

std::expected<Geometry, HarnessError> XWindows::geometry(const std::string& window) const {
    auto result = run({"xdotool", "getwindowgeometry", "--shell", window});
    if (!result) return std::unexpected(result.error());
    Geometry geometry;
    int found = 0;
    for (const auto& line : lines_of(result->output)) {
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        auto key = line.substr(0, equals);
        // With --shell, xdotool prints lines like "X=100". Keys other than these four, such as
        // WINDOW or SCREEN, match no name and are ignored.
        int value = std::atoi(line.c_str() + equals + 1);
        for (auto [name, field] : {std::pair{"X", &geometry.x}, {"Y", &geometry.y},
                                   {"WIDTH", &geometry.width}, {"HEIGHT", &geometry.height}})
            if (key == name) {
                *field = value;
                ++found;
            }
    }
    // Each of X, Y, WIDTH and HEIGHT adds one to found when it appears.
    if (found != 4)
        return std::unexpected(HarnessError{"unexpected xdotool geometry: " + result->output});
    return geometry;
}

std::expected<void, HarnessError> XWindows::focus(const std::string& window,
                                                  std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Focus is requested again on each pass. The window counts as focused only when
        // getwindowfocus prints exactly one line equal to its id.
        if (auto done = run({"xdotool", "windowfocus", window}); !done)
            return std::unexpected(done.error());
        auto focused = run({"xdotool", "getwindowfocus"});
        if (!focused) return std::unexpected(focused.error());
        if (lines_of(focused->output) == std::vector<std::string>{window}) return {};
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected(HarnessError{"window " + window + " did not take the focus"});
        std::this_thread::sleep_for(100ms);
    }
}

std::expected<void, HarnessError> XWindows::key(const std::string& window,
                                                const std::string& keys) const {
    if (auto focused = focus(window, focus_and_key_timeout); !focused) return focused;
    return press(keys);
}

std::expected<void, HarnessError> XWindows::press(const std::string& keys) const {
    // Each whitespace-separated name becomes its own argument, so "F10 Left" presses F10 and then
    // Left. --clearmodifiers keeps held modifiers out of the keystrokes.
    std::vector<std::string> argv{"xdotool", "key", "--clearmodifiers"};
    std::istringstream names(keys);
    for (std::string name; names >> name;) argv.push_back(name);
    if (auto done = run(argv); !done) return std::unexpected(done.error());
    return {};
}

std::expected<void, HarnessError> XWindows::click(int x, int y) const {
    // One xdotool call chains the move and the click, so the click lands at x, y.
    if (auto done = run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}); !done)
        return std::unexpected(done.error());
    return {};
}

std::expected<std::string, HarnessError> XWindows::wait_for_other_window(
    pid_t pid, const std::vector<std::string>& known, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto found = run_command({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)},
                                 environment_, command_timeout);
        if (!found) return std::unexpected(found.error());
        // Returns the first id not in known. With known {main} and output {main, menu}, it returns
        // menu.
        for (const auto& window : lines_of(found->output))
            if (std::find(known.begin(), known.end(), window) == known.end()) return window;
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected(HarnessError{"no new window of process " + std::to_string(pid)});
        std::this_thread::sleep_for(100ms);
    }
}

std::expected<void, HarnessError> XWindows::type(const std::string& window,
                                                 const std::string& text) const {
    if (auto focused = focus(window, focus_and_key_timeout); !focused) return focused;
    // "--" ends the options, so text starting with "-" is typed rather than parsed. Keystrokes are
    // 20 ms apart.
    if (auto done = run({"xdotool", "type", "--delay", "20", "--", text}); !done)
        return std::unexpected(done.error());
    return {};
}

std::expected<void, HarnessError> XWindows::screenshot(const std::string& window,
                                                       const std::filesystem::path& png) const {
    // The "png:" prefix selects PNG whatever extension the file has.
    if (auto done = run({"import", "-window", window, "png:" + png.string()}); !done)
        return std::unexpected(done.error());
    return {};
}

}  // namespace tarnel::e2e
