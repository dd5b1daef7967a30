#pragma once

#include <expected>
#include <string>

#include "shell/error.h"

namespace tarnel::shell {

class App;

/// A platform service. Services initialise in registration order while the
/// application is built, before the toolkit starts, and shut down in reverse
/// order when the application ends or restarts.
class Service {
public:
    virtual ~Service() = default;
    virtual std::expected<void, ShellError> initialize(App& app) = 0;
    virtual void shutdown() {}
    /// Script the service adds to every window's main frame at document start.
    virtual std::string page_script() const { return {}; }
};

}  // namespace tarnel::shell
