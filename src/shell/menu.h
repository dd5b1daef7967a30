#pragma once

namespace tarnel::shell {

/// A menu item the application keeps a handle to. Calls from any thread are
/// carried out on the main thread.
class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual void set_enabled(bool enabled) = 0;
};

}  // namespace tarnel::shell
