#pragma once

#include <optional>
#include <string>

#include "shell/app.h"
#include "support/url.h"

namespace tarnel {

/// The code of a sign-in link of `scheme` (host exactly "login", first `code` pair), if it is one.
std::optional<std::string> signin_code(const Url& url, const std::string& scheme);

/// Starts a redemption for a sign-in link; ignores every other URL.
void handle_deep_link(const shell::App& app, const Url& url);

}  // namespace tarnel
