#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "support/url.h"

namespace tarnel {

/// Registers the delivery listener, then hands the launch's URLs to the sign-in, in order.
void setup_deep_links(const shell::App& app);

/// The URLs of a delivery payload: a JSON array of absolute URLs, or nullopt for any
/// other payload, which is dropped whole.
std::optional<std::vector<Url>> delivery_urls(const std::string& payload);

/// One delivery: hands each of its URLs to the sign-in, in order, or nothing at all.
void handle_delivery(const shell::App& app, const std::string& payload);

}  // namespace tarnel
