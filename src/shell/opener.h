#pragma once

#include <expected>
#include <string>

#include "shell/error.h"
#include "shell/service.h"

namespace tarnel::shell {

/// Opens addresses and files with the system's default handlers.
class Opener : public Service {
public:
    std::expected<void, ShellError> initialize(App&) override { return {}; }
    /// Opens `url` with the default handler for its scheme; returns at once.
    virtual std::expected<void, ShellError> open_url(const std::string& url) = 0;
    /// Shows the item in the file manager, selected.
    virtual std::expected<void, ShellError> reveal(const std::string& path) = 0;
};

}  // namespace tarnel::shell
