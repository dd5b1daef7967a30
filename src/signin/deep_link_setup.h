#pragma once

#include <string>

#include "shell/app.h"

namespace tarnel {

/// Registers the delivery listener, then hands the launch's URLs to the sign-in, in order.
void setup_deep_links(const shell::App& app);

/// One delivery: a JSON array of absolute URLs, or nothing happens at all.
void handle_delivery(const shell::App& app, const std::string& payload);

}  // namespace tarnel
