#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/commands.h"

namespace tarnel::shell {

struct Size {
    int width = 0;
    int height = 0;
};

/// Everything needed to open a window with a web view.
struct WindowDescriptor {
    std::string label;
    std::string title;
    std::string url;
    Size inner_size;
    Size min_inner_size;
    /// Run at the start of every document of the main frame, never in sub-frames.
    std::string init_script;
    /// Scripts of the shell's services, run after `init_script`; the shell fills them in.
    std::vector<std::string> service_scripts;
    /// Consulted before the main frame navigates; true allows the navigation.
    std::function<bool(const std::string& url)> on_navigation;
    /// Receives the page's command calls, main thread; the shell fills it in.
    std::function<void(CommandCall call)> on_command;
};

/// A window with its web view. Every operation may be called from any thread: the
/// shell carries it out on the main thread. Operations on a closed window do nothing.
class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual void navigate(const std::string& url) = 0;
    virtual void eval(const std::string& script) = 0;
    virtual void set_zoom(double factor) = 0;
    virtual void focus() = 0;
    virtual void unminimize() = 0;
    /// Asks for the user's attention, informational kind.
    virtual void request_attention() = 0;
    /// Whether the window has the input focus; main thread only.
    virtual bool is_focused() const = 0;
};

}  // namespace tarnel::shell
